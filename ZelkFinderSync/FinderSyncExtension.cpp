#include "ZelkFinderSync/FinderSyncExtension.h"

#include "ZelkFinderSync/ContainingApp.h"
#include "ZelkFinderSync/PointerLocation.h"
#include "ZelkShared/Bridge/Bridge.h"
#include "ZelkShared/Bridge/SendAll.h"
#include "ZelkShared/Catalog/Act.h"
#include "ZelkShared/Catalog/ActionCatalog.h"
#include "ZelkShared/Localization/Localization.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <nautilus-extension.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <thread>

namespace zelk::FinderSync {

namespace {

GType gExtensionType = 0;

// Where this code was loaded from: the module's own file.
std::string ownModulePath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ownModulePath), &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

ContainingAppCheck& appCheck() {
    static ContainingAppCheck check(ownModulePath());
    return check;
}

ContainingAppCheck& handOverCheck() {
    static ContainingAppCheck check(ownModulePath(), handOverExecutableName);
    return check;
}

// Starts the executable without a shell and hands it the request on its standard input: the
// request carries the token, and a process's arguments are readable by every user of the
// machine. GLib reaps the child and closes our other descriptors in it; a thread of its own
// writes the request, so that the file manager never waits for the application.
void launch(const std::string& executable, const std::string& url) {
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    gchar* argv[] = {const_cast<gchar*>(executable.c_str()), const_cast<gchar*>("--request-on-stdin"), nullptr};
    const gboolean started = g_spawn_async_with_fds("/", argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                                                    pair[1], -1, -1, nullptr);
    ::close(pair[1]);
    if (!started) {
        ::close(pair[0]);
        return;
    }
    std::thread([fd = pair[0], line = url + "\n"] {
        sendAll(fd, line);
        ::close(fd);
    }).detach();
}

struct Activation {
    int tag = ActionCatalog::unknownTag;
    std::vector<std::string> files;
};

void onActivate(NautilusMenuItem*, gpointer data) {
    const auto* activation = static_cast<const Activation*>(data);
    runAction(activation->tag, activation->files);
}

void freeActivation(gpointer data, GClosure*) { delete static_cast<Activation*>(data); }

NautilusMenuItem* actionItem(const std::string& name, const std::string& title, int tag,
                             const std::vector<std::string>& files) {
    NautilusMenuItem* item = nautilus_menu_item_new(name.c_str(), title.c_str(), nullptr, nullptr);
    g_object_set_data(G_OBJECT(item), menuTagKey, GINT_TO_POINTER(tag));
    g_signal_connect_data(item, "activate", G_CALLBACK(onActivate), new Activation{tag, files}, freeActivation,
                          GConnectFlags(0));
    return item;
}

// Item names must be unique within the menu; the position in the tree makes them so.
NautilusMenuItem* item(const MenuNode& node, const std::string& name, const std::vector<std::string>& files) {
    if (node.children.empty())
        return actionItem(name, node.title, ActionCatalog::tag(node.action.value_or(std::string())), files);
    // A group's own default action is not offered here; only its children are.
    NautilusMenuItem* group = nautilus_menu_item_new(name.c_str(), node.title.c_str(), nullptr, nullptr);
    NautilusMenu* submenu = nautilus_menu_new();
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        NautilusMenuItem* child = item(node.children[i], name + "." + std::to_string(i), files);
        nautilus_menu_append_item(submenu, child);
        g_object_unref(child);
    }
    nautilus_menu_item_set_submenu(group, submenu);
    g_object_unref(submenu);
    return group;
}

// The paths of the selection when every item is a local file that is not a folder;
// nullopt otherwise (remote places, the trash, folders get no menu).
std::optional<std::vector<std::string>> localFilePaths(GList* files) {
    std::vector<std::string> paths;
    for (GList* node = files; node; node = node->next) {
        auto* info = NAUTILUS_FILE_INFO(node->data);
        if (!info) return std::nullopt;
        gchar* scheme = nautilus_file_info_get_uri_scheme(info);
        const bool local = scheme && g_ascii_strcasecmp(scheme, "file") == 0;
        g_free(scheme);
        if (!local || nautilus_file_info_is_directory(info)) return std::nullopt;
        GFile* location = nautilus_file_info_get_location(info);
        if (!location) return std::nullopt;
        gchar* path = g_file_get_path(location);
        g_object_unref(location);
        if (!path) return std::nullopt;
        paths.emplace_back(path);
        g_free(path);
    }
    return paths;
}

GList* getFileItems(NautilusMenuProvider*, GList* files) {
    if (!files) return nullptr;
    const auto paths = localFilePaths(files);
    if (!paths || paths->empty()) return nullptr;
    const std::vector<MenuNode> nodes = ActionCatalog::menu(*paths);
    if (nodes.empty()) return nullptr;

    NautilusMenu* submenu = nautilus_menu_new();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        NautilusMenuItem* child = item(nodes[i], "Vantrel::" + std::to_string(i), *paths);
        nautilus_menu_append_item(submenu, child);
        g_object_unref(child);
    }
    NautilusMenuItem* settings =
        actionItem("Vantrel::settings", L("Vantrel の設定…"), ActionCatalog::tag(Act::openSettings), *paths);
    nautilus_menu_append_item(submenu, settings);
    g_object_unref(settings);

    NautilusMenuItem* top = nautilus_menu_item_new("Vantrel::menu", "Vantrel", nullptr, nullptr);
    nautilus_menu_item_set_submenu(top, submenu);
    g_object_unref(submenu);
    return g_list_append(nullptr, top);
}

// Empty space in a folder offers nothing.
GList* getBackgroundItems(NautilusMenuProvider*, NautilusFileInfo*) { return nullptr; }

void menuProviderInit(gpointer iface, gpointer) {
    auto* provider = static_cast<NautilusMenuProviderInterface*>(iface);
    provider->get_file_items = getFileItems;
    provider->get_background_items = getBackgroundItems;
}

void classInit(gpointer, gpointer) {}
void instanceInit(GTypeInstance*, gpointer) {}

}  // namespace

void registerExtensionType(GTypeModule* module) {
    if (gExtensionType != 0) return;
    static const GTypeInfo info = {
        sizeof(GObjectClass), nullptr, nullptr, classInit, nullptr, nullptr, sizeof(GObject), 0, instanceInit, nullptr,
    };
    gExtensionType =
        g_type_module_register_type(module, G_TYPE_OBJECT, "ZelkFinderSyncExtension", &info, GTypeFlags(0));
    static const GInterfaceInfo menuProvider = {menuProviderInit, nullptr, nullptr};
    g_type_module_add_interface(module, gExtensionType, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
}

GType extensionType() { return gExtensionType; }

void runAction(int tag, const std::vector<std::string>& files) {
    const auto action = ActionCatalog::action(tag);
    if (!action) return;
    Bridge::Request request;
    request.action = *action;
    request.files = files;
    request.mouse = pointerLocation();
    request.token = Bridge::storedToken();
    const std::string url = Bridge::url(request);
    if (url.empty()) return;
    // The hand-over program may become the application, so both must pass; without it the
    // application takes the request itself, as a second start.
    const auto application = appCheck().containingApp();
    if (!application) return;
    const auto handOver = handOverCheck().containingApp();
    launch(handOver ? *handOver : *application, url);
}

}  // namespace zelk::FinderSync
