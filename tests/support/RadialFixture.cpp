// A stand-in for the file manager in the press-and-hold tests: one window titled
// "Fixture" that lists the files of a folder (the first argument) through accessibility,
// publishes that folder as its window's location on the session bus the way the file
// manager does (org.freedesktop.FileManager1, OpenWindowsWithLocations), and reports on
// standard output what reaches it:
//   item <name> <x> <y>       the global centre of each row, after every move
//   press <x> <y> | release <x> <y> | double <x> <y> | key <name>
#include <gio/gio.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

// GDBus takes the signature of the property from this text, so a{sas} here has to match the value
// getProperty builds: a map from a window's object path to the list of its location URLs.
const char* const kInterface =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<property name='OpenWindowsWithLocations' type='a{sas}' access='read'/>"
    "</interface></node>";

// Set in main before the bus name is requested, because getProperty reads it whenever a client
// asks.
QString gFolder;

void say(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    // Output to a pipe is fully buffered, so without the flush a waiting test would not see a line
    // until the buffer filled or the program ended.
    std::fflush(stdout);
}

GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                      gpointer) {
    if (g_strcmp0(name, "OpenWindowsWithLocations") != 0) return nullptr;
    GVariantBuilder windows;
    g_variant_builder_init(&windows, G_VARIANT_TYPE("a{sas}"));
    GVariantBuilder locations;
    g_variant_builder_init(&locations, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&locations, "s", QUrl::fromLocalFile(gFolder).toString().toUtf8().constData());
    g_variant_builder_add(&windows, "{sas}", "/org/vantrel/Fixture/window/1", &locations);
    return g_variant_builder_end(&windows);
}

// Runs once the name is owned, so the object appears after the name does.
void acquired(GDBusConnection* bus, const gchar*, gpointer) {
    // The empty slots are method calls and property writes; the interface declares neither.
    static const GDBusInterfaceVTable vtable = {nullptr, getProperty, nullptr, {}};
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, nullptr,
                                      nullptr, nullptr);
    // Registration keeps its own reference to the interface description, so this drops just the
    // local one.
    g_dbus_node_info_unref(info);
}

class Watcher : public QObject {
public:
    explicit Watcher(QListWidget* list) : list_(list) {}

    void report() {
        for (int i = 0; i < list_->count(); ++i) {
            const QRect rect = list_->visualItemRect(list_->item(i));
            // Item rectangles are in viewport coordinates, so the viewport does the mapping, not
            // the list.
            const QPoint centre = list_->viewport()->mapToGlobal(rect.center());
            say(QStringLiteral("item %1 %2 %3").arg(list_->item(i)->text()).arg(centre.x()).arg(centre.y()));
        }
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            // Qt delivers the second press of a double click as this type, so a double click reads
            // press, release, double, release.
            case QEvent::MouseButtonDblClick: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const char* what = event->type() == QEvent::MouseButtonPress     ? "press"
                                   : event->type() == QEvent::MouseButtonRelease ? "release"
                                                                                 : "double";
                const QPoint p = mouse->globalPosition().toPoint();
                say(QStringLiteral("%1 %2 %3").arg(QLatin1String(what)).arg(p.x()).arg(p.y()));
                break;
            }
            case QEvent::KeyPress:
                say(QStringLiteral("key ") + QKeySequence(static_cast<QKeyEvent*>(event)->key()).toString());
                break;
            case QEvent::Move:
            case QEvent::Show:
                // The filter runs before the list handles the event, so rows are measured 50 ms
                // later. Each move starts its own timer.
                if (object == list_->window()) QTimer::singleShot(50, this, [this] { report(); });
                break;
            default:
                break;
        }
        // Events are only observed and still reach the list.
        return false;
    }

private:
    QListWidget* list_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication has already removed the options it knows from argv. The path is made absolute
    // because the file URL needs it.
    gFolder = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath()).absolutePath();
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, acquired,
                   nullptr, nullptr, nullptr);

    QListWidget list;
    list.setWindowTitle(QStringLiteral("Fixture"));
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const QString& name : QDir(gFolder).entryList(QDir::Files, QDir::Name)) list.addItem(name);
    Watcher watcher(&list);
    // Keys and window moves arrive at the list, mouse events at its viewport. Both filters go in
    // before show(), or the first Show would pass without a report.
    list.installEventFilter(&watcher);
    list.viewport()->installEventFilter(&watcher);
    list.setGeometry(20, 40, 320, 260);
    list.show();
    return QApplication::exec();
}
