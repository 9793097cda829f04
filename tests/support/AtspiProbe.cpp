// Reads the file manager's views through accessibility for the press-and-hold tests, the
// way a sighted user finds an icon: for the application whose name contains the first
// argument, one line for its window and one for each element that carries the name of a
// file of the folder given as the second argument and shows its picture:
//   frame <w> <h>
//   file <name> <selected> <picture x y w h> <row x y w h>
// in window coordinates. <selected> is 1 when the element or one of the three above it is
// selected; <row> is the nearest table row above the element, else the element itself.
#include <atspi/atspi.h>

#include <QDir>
#include <QSet>
#include <QString>

#include <cstdio>
#include <optional>

namespace {

struct Extents {
    int x = 0, y = 0, w = 0, h = 0;
};

std::optional<Extents> extents(AtspiAccessible* a) {
    AtspiComponent* component = atspi_accessible_get_component_iface(a);
    if (!component) return std::nullopt;
    GError* error = nullptr;
    AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_WINDOW, &error);
    g_object_unref(component);
    if (error) g_error_free(error);
    if (!r) return std::nullopt;
    const Extents e{r->x, r->y, r->width, r->height};
    g_free(r);
    if (e.w <= 0 || e.h <= 0) return std::nullopt;
    return e;
}

QString name(AtspiAccessible* a) {
    gchar* n = atspi_accessible_get_name(a, nullptr);
    const QString result = QString::fromUtf8(n ? n : "");
    g_free(n);
    return result;
}

bool hasState(AtspiAccessible* a, AtspiStateType state) {
    AtspiStateSet* set = atspi_accessible_get_state_set(a);
    const bool has = set && atspi_state_set_contains(set, state);
    if (set) g_object_unref(set);
    return has;
}

// The first visible picture at most `depth` levels below.
std::optional<Extents> picture(AtspiAccessible* a, int depth) {
    const int n = atspi_accessible_get_child_count(a, nullptr);
    for (int i = 0; i < n; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, nullptr);
        if (!child) continue;
        std::optional<Extents> found;
        if (atspi_accessible_get_role(child, nullptr) == ATSPI_ROLE_IMAGE) found = extents(child);
        if (!found && depth > 1) found = picture(child, depth - 1);
        g_object_unref(child);
        if (found) return found;
    }
    return std::nullopt;
}

void walk(AtspiAccessible* a, const QSet<QString>& files, int depth) {
    if (depth > 60 || !hasState(a, ATSPI_STATE_VISIBLE)) return;
    const AtspiRole role = atspi_accessible_get_role(a, nullptr);
    // Each question is a round trip to the file manager, slow on a loaded machine: the tool
    // bar and the side bar hold no files and most of the window's elements.
    if (role == ATSPI_ROLE_TOOL_BAR || name(a) == QLatin1String("Sidebar")) return;
    if (files.contains(name(a)) && role != ATSPI_ROLE_LABEL) {
        if (const std::optional<Extents> p = picture(a, 6)) {
            bool selected = false;
            std::optional<Extents> row;
            AtspiAccessible* up = a;
            g_object_ref(up);
            for (int i = 0; i < 4 && up; ++i) {
                selected = selected || (i < 4 && hasState(up, ATSPI_STATE_SELECTED));
                if (!row && atspi_accessible_get_role(up, nullptr) == ATSPI_ROLE_TABLE_ROW) row = extents(up);
                AtspiAccessible* parent = atspi_accessible_get_parent(up, nullptr);
                g_object_unref(up);
                up = parent;
            }
            if (up) g_object_unref(up);
            if (!row) row = extents(a);
            if (row)
                std::printf("file %s %d %d %d %d %d %d %d %d %d\n", name(a).toUtf8().constData(), int(selected), p->x,
                            p->y, p->w, p->h, row->x, row->y, row->w, row->h);
            return;
        }
    }
    const int n = atspi_accessible_get_child_count(a, nullptr);
    for (int i = 0; i < n; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, nullptr);
        if (!child) continue;
        walk(child, files, depth + 1);
        g_object_unref(child);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const QString application = QString::fromUtf8(argv[1]);
    QSet<QString> files;
    for (const QString& file : QDir(QString::fromLocal8Bit(argv[2])).entryList(QDir::Files)) files.insert(file);
    if (atspi_init() < 0) return 1;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const int n = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < n; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app) continue;
        if (name(app).contains(application)) {
            const int windows = atspi_accessible_get_child_count(app, nullptr);
            for (int w = 0; w < windows; ++w) {
                AtspiAccessible* frame = atspi_accessible_get_child_at_index(app, w, nullptr);
                if (!frame) continue;
                if (const std::optional<Extents> e = extents(frame)) std::printf("frame %d %d\n", e->w, e->h);
                walk(frame, files, 0);
                g_object_unref(frame);
            }
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return 0;
}
