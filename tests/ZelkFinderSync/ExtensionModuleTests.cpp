// Loads the built extension as the file manager does (g_module_open, the three entry
// points, a type module) and drives its menu provider with fake file infos: no file
// manager and no display are needed.

#include "InstallTree.h"

#include "ZelkFinderSync/FinderSyncExtension.h"
#include "ZelkShared/Bridge/Bridge.h"
#include "ZelkShared/Catalog/Act.h"
#include "ZelkShared/Catalog/ActionCatalog.h"
#include "ZelkShared/Localization/Localization.h"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <gmodule.h>
#include <nautilus-extension.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

namespace zelk::FinderSync {
namespace {

using zelk::testing::InstallTree;

// ---- a fake NautilusFileInfo: a URI and whether it is a folder -------------------------

struct FakeFileInfo {
    // GObject needs the parent instance as the first member, so that one pointer serves as both
    // GObject and FakeFileInfo.
    GObject parent;
    // Owned by the object: FileList sets it with g_strdup and fakeFinalize frees it.
    gchar* uri;
    gboolean directory;
};
struct FakeFileInfoClass {
    GObjectClass parent;
};

// Valid because the infos that reach the provider in these tests are all made by FileList from the
// fake type.
FakeFileInfo* fake(NautilusFileInfo* info) { return reinterpret_cast<FakeFileInfo*>(info); }

// Callers of get_uri own the returned string, so they get a copy and the object keeps its own.
char* fakeUri(NautilusFileInfo* info) { return g_strdup(fake(info)->uri); }
char* fakeScheme(NautilusFileInfo* info) { return g_uri_parse_scheme(fake(info)->uri); }
// Creating a GFile does no input or output, so remote and trash URIs work here without a mount.
GFile* fakeLocation(NautilusFileInfo* info) { return g_file_new_for_uri(fake(info)->uri); }
gboolean fakeIsDirectory(NautilusFileInfo* info) { return fake(info)->directory; }
GFileType fakeFileType(NautilusFileInfo* info) {
    return fake(info)->directory ? G_FILE_TYPE_DIRECTORY : G_FILE_TYPE_REGULAR;
}
char* fakeName(NautilusFileInfo* info) {
    GFile* file = g_file_new_for_uri(fake(info)->uri);
    char* name = g_file_get_basename(file);
    g_object_unref(file);
    return name;
}

void fakeFinalize(GObject* object) {
    g_free(reinterpret_cast<FakeFileInfo*>(object)->uri);
    // Chains up to GObject's own finalize, which must run last because it ends the life of the
    // instance.
    G_OBJECT_CLASS(g_type_class_peek(G_TYPE_OBJECT))->finalize(object);
}

void fakeClassInit(gpointer klass, gpointer) { G_OBJECT_CLASS(klass)->finalize = fakeFinalize; }

// Fills in the methods the tests provide a fake for. If the extension starts to call another
// method of the interface, it needs a fake here too.
void fakeInterfaceInit(gpointer iface, gpointer) {
    auto* info = static_cast<NautilusFileInfoInterface*>(iface);
    info->get_uri = fakeUri;
    info->get_uri_scheme = fakeScheme;
    info->get_location = fakeLocation;
    info->is_directory = fakeIsDirectory;
    info->get_file_type = fakeFileType;
    info->get_name = fakeName;
}

GType fakeFileInfoType() {
    // A type name can be registered once per process, so the static initialiser runs the
    // registration on the first call and later calls reuse the result. The interface is added
    // before the type is returned, and so before the first instance exists.
    static const GType type = [] {
        const GType t = g_type_register_static_simple(G_TYPE_OBJECT, "ZelkFakeFileInfo", sizeof(FakeFileInfoClass),
                                                      fakeClassInit, sizeof(FakeFileInfo), nullptr, GTypeFlags(0));
        static const GInterfaceInfo iface = {fakeInterfaceInit, nullptr, nullptr};
        g_type_add_interface_static(t, NAUTILUS_TYPE_FILE_INFO, &iface);
        return t;
    }();
    return type;
}

struct Selected {
    std::string uri;
    bool directory = false;
};

Selected file(const std::string& path) {
    // The path must be absolute, since g_filename_to_uri gives null for a relative one. Special
    // characters are escaped: a space becomes %20 and "#" becomes %23.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    Selected selected{uri};
    g_free(uri);
    return selected;
}
Selected folder(const std::string& path) {
    Selected selected = file(path);
    selected.directory = true;
    return selected;
}

struct FileList {
    explicit FileList(const std::vector<Selected>& selection) {
        for (const Selected& s : selection) {
            auto* info = static_cast<FakeFileInfo*>(g_object_new(fakeFileInfoType(), nullptr));
            info->uri = g_strdup(s.uri.c_str());
            info->directory = s.directory;
            // The list takes over the reference from g_object_new; the destructor drops it
            // together with the list nodes. Appending keeps the order of the selection, which the
            // delivery test relies on.
            list = g_list_append(list, info);
        }
    }
    ~FileList() { g_list_free_full(list, g_object_unref); }
    // A copy would share the same nodes and free them a second time.
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;
    // Null is GLib's empty list, so an empty selection needs no special case.
    GList* list = nullptr;
};

// ---- the file manager's side: a type module that runs the entry points -----------------

using Initialize = void (*)(GTypeModule*);
using ListTypes = void (*)(const GType**, int*);

// GTypeModule is abstract, so the loader needs a subclass of its own, even one that adds no data.
struct LoaderModule {
    GTypeModule parent;
};
struct LoaderModuleClass {
    GTypeModuleClass parent;
};

// The load callback receives nothing but the module, so the entry point reaches it through this
// global. It must be set before g_type_module_use.
Initialize gInitialize = nullptr;

// Called by g_type_module_use when the module comes into use; the extension registers its dynamic
// types during this call.
gboolean loaderLoad(GTypeModule* module) {
    gInitialize(module);
    return TRUE;
}
// Has nothing to undo, because SetUp's use of the module is not released and the library stays
// loaded.
void loaderUnload(GTypeModule*) {}
void loaderClassInit(gpointer klass, gpointer) {
    G_TYPE_MODULE_CLASS(klass)->load = loaderLoad;
    G_TYPE_MODULE_CLASS(klass)->unload = loaderUnload;
}

// The extension installed into a temporary prefix and loaded once for the process, its
// requests going to the receiver script there.
class Extension : public ::testing::Environment {
public:
    // Gives the fixture and the free helper functions access to the one loaded extension.
    static Extension* instance;

    void SetUp() override {
        // The built library is copied into the prefix because the application is looked up
        // relative to the module's own location.
        tree = std::make_unique<InstallTree>(ZELK_EXTENSION_MODULE);
        runtime = tree->root + "/runtime";
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        // The store both copies of the bridge read, the test's and the module's.
        g_setenv("XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
        // Not on X11: requests carry no pointer position.
        g_unsetenv("DISPLAY");
        g_unsetenv("WAYLAND_DISPLAY");

        // Local binding keeps the module's symbols out of the global scope, so its copy of the
        // bridge is not mixed with the one linked into the test.
        module = g_module_open(tree->modulePath.c_str(),
                               static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
        ASSERT_NE(module, nullptr) << g_module_error();
        gpointer initialize = nullptr;
        gpointer shutdown = nullptr;
        gpointer listTypes = nullptr;
        ASSERT_TRUE(g_module_symbol(module, "nautilus_module_initialize", &initialize));
        ASSERT_TRUE(g_module_symbol(module, "nautilus_module_shutdown", &shutdown));
        ASSERT_TRUE(g_module_symbol(module, "nautilus_module_list_types", &listTypes));
        gInitialize = reinterpret_cast<Initialize>(initialize);

        const GType loaderType =
            g_type_register_static_simple(G_TYPE_TYPE_MODULE, "ZelkTestLoaderModule", sizeof(LoaderModuleClass),
                                          loaderClassInit, sizeof(LoaderModule), nullptr, GTypeFlags(0));
        typeModule = G_TYPE_MODULE(g_object_new(loaderType, nullptr));
        // Runs loaderLoad and through it the initialize entry point. This has to come before the
        // types are listed, since their ids exist only after registration.
        ASSERT_TRUE(g_type_module_use(typeModule));

        const GType* types = nullptr;
        int count = 0;
        reinterpret_cast<ListTypes>(listTypes)(&types, &count);
        ASSERT_EQ(count, 1);
        EXPECT_STREQ(g_type_name(types[0]), "ZelkFinderSyncExtension");
        ASSERT_TRUE(g_type_is_a(types[0], NAUTILUS_TYPE_MENU_PROVIDER));
        provider = NAUTILUS_MENU_PROVIDER(g_object_new(types[0], nullptr));
    }

    void TearDown() override {
        // The provider is null when an assertion ended SetUp early.
        if (provider) g_object_unref(provider);
        tree.reset();  // the module stays loaded, as in the file manager
    }

    // Filled in SetUp and not in a constructor, because the environment object itself is created
    // during static initialisation.
    std::unique_ptr<InstallTree> tree;
    std::string runtime;
    GModule* module = nullptr;
    GTypeModule* typeModule = nullptr;
    NautilusMenuProvider* provider = nullptr;
};

// GoogleTest takes ownership of the environment and returns the same pointer. Registering it in a
// static initialiser puts it in place before the tests run.
Extension* Extension::instance = static_cast<Extension*>(::testing::AddGlobalTestEnvironment(new Extension));

// ---- menus as plain values --------------------------------------------------------------

struct Item {
    std::string label;
    int tag = 0;  // 0 for an item with a submenu
    std::vector<Item> children = {};
    // Compares labels, tags and children recursively, so a different order of items counts as a
    // difference.
    bool operator==(const Item&) const = default;
};

// Lets GoogleTest print readable menus on failure: a leaf labelled A with tag 5 appears as "{A
// #5}", and children are nested inside their parent's braces.
std::ostream& operator<<(std::ostream& out, const Item& item) {
    out << "{" << item.label;
    if (item.tag) out << " #" << item.tag;
    for (const Item& child : item.children) out << " " << child;
    return out << "}";
}

// Declared ahead because itemOf and itemsOf call each other to walk nested menus.
std::vector<Item> itemsOf(GList* items);

Item itemOf(NautilusMenuItem* menuItem) {
    gchar* label = nullptr;
    NautilusMenu* submenu = nullptr;
    // g_object_get hands out a copy of the label and a new reference to the submenu, so both have
    // to be released below.
    g_object_get(menuItem, "label", &label, "menu", &submenu, nullptr);
    Item item{label ? label : ""};
    g_free(label);
    // An item without this data yields a null pointer, which turns into 0, the same value that
    // expectedItem leaves on items with children.
    item.tag = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(menuItem), menuTagKey));
    if (submenu) {
        GList* children = nautilus_menu_get_items(submenu);
        item.children = itemsOf(children);
        nautilus_menu_item_list_free(children);
        g_object_unref(submenu);
    }
    return item;
}

std::vector<Item> itemsOf(GList* items) {
    std::vector<Item> result;
    for (GList* node = items; node; node = node->next) result.push_back(itemOf(NAUTILUS_MENU_ITEM(node->data)));
    return result;
}

Item expectedItem(const MenuNode& node) {
    Item item{node.title};
    // Only leaves carry a tag; a node with children keeps 0 and is compared through its title and
    // children.
    if (node.children.empty()) {
        item.tag = ActionCatalog::tag(node.action.value_or(std::string()));
    } else {
        for (const MenuNode& child : node.children) item.children.push_back(expectedItem(child));
    }
    return item;
}

// What the catalogue offers for `paths`, under the one "Vantrel" item, settings last.
std::vector<Item> expectedMenu(const std::vector<std::string>& paths) {
    Item top{"Vantrel"};
    for (const MenuNode& node : ActionCatalog::menu(paths)) top.children.push_back(expectedItem(node));
    // Appended after the catalogue's nodes, so the comparison also fixes the settings item at the
    // end.
    top.children.push_back(Item{L("Vantrel の設定…"), ActionCatalog::tag(Act::openSettings)});
    return {top};
}

// The provider's items for a selection; the caller frees them.
GList* fileItems(const FileList& files) {
    return nautilus_menu_provider_get_file_items(Extension::instance->provider, files.list);
}

std::vector<Item> menuFor(const std::vector<Selected>& selection) {
    FileList files(selection);
    GList* items = fileItems(files);
    std::vector<Item> menu = itemsOf(items);
    // A selection without a menu gives a null list, which is not passed to the free function.
    if (items) nautilus_menu_item_list_free(items);
    return menu;
}

// Searches depth first and returns a borrowed pointer, valid only while the caller still holds the
// top-level list.
NautilusMenuItem* findTagged(GList* items, int tag) {
    for (GList* node = items; node; node = node->next) {
        auto* menuItem = NAUTILUS_MENU_ITEM(node->data);
        if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(menuItem), menuTagKey)) == tag) return menuItem;
        NautilusMenu* submenu = nullptr;
        g_object_get(menuItem, "menu", &submenu, nullptr);
        // An item without a submenu has nothing further to search.
        if (!submenu) continue;
        GList* children = nautilus_menu_get_items(submenu);
        NautilusMenuItem* found = findTagged(children, tag);
        nautilus_menu_item_list_free(children);  // the parent menu keeps the item alive
        g_object_unref(submenu);
        if (found) return found;
    }
    return nullptr;
}

// Chooses the item tagged for `action` in the menu of `selection`; false when there is none.
bool choose(const std::vector<Selected>& selection, std::string_view action) {
    FileList files(selection);
    GList* items = fileItems(files);
    NautilusMenuItem* item = findTagged(items, ActionCatalog::tag(action));
    // Activation has to come before the list is freed, because the item belongs to the menu. The
    // request is written by another process, so callers wait for it with waitForRequests.
    if (item) nautilus_menu_item_activate(item);
    if (items) nautilus_menu_item_list_free(items);
    // The item may be gone by now; its pointer is only compared with null and not followed.
    return item != nullptr;
}

class ExtensionModule : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops a test from using a provider that was not created.
        ASSERT_NE(Extension::instance->provider, nullptr);
        // The tests share one installed tree, so leftovers have to go: old requests, a changed
        // mode on the executable, and a hand-over program, which would otherwise receive the next
        // test's requests.
        tree().clearReceived();
        ::chmod(tree().executablePath.c_str(), 0755);
        std::filesystem::remove(tree().handOverPath);
    }
    static InstallTree& tree() { return *Extension::instance->tree; }
    // No test creates this folder, so the selected files exist only as paths.
    static std::string docs() { return tree().root + "/docs"; }
};

TEST_F(ExtensionModule, SubmenuFollowsTheCatalogueTreeAndTags) {
    struct Case {
        const char* name;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"PDF", {"report.pdf"}},
        {"image", {"photo.png"}},
        {"DOCX", {"letter.docx"}},
        {"several images", {"a.png", "b.jpg", "c.heic"}},
        {"PDF and image", {"a.pdf", "b.png"}},
        {"PDF and DOCX", {"a.pdf", "c.docx"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> paths;
        std::vector<Selected> selection;
        for (const std::string& name : c.names) {
            paths.push_back(docs() + "/" + name);
            selection.push_back(file(paths.back()));
        }
        // Makes sure the catalogue offers something for these names; otherwise the comparison
        // would cover little more than the settings item.
        ASSERT_FALSE(ActionCatalog::menu(paths).empty());
        EXPECT_EQ(menuFor(selection), expectedMenu(paths));
    }
}

TEST_F(ExtensionModule, NoMenuWhereNothingLocalIsOffered) {
    struct Case {
        const char* name;
        std::vector<Selected> selection;
    };
    const Case cases[] = {
        {"nothing selected", {}},
        {"a folder", {folder("/home/u/Documents")}},
        {"a folder among files", {file("/home/u/a.pdf"), folder("/home/u/Documents")}},
        {"a remote file", {Selected{"sftp://host/home/u/a.pdf"}}},
        {"a remote file among local ones", {file("/home/u/a.pdf"), Selected{"smb://host/share/b.pdf"}}},
        {"a file in the trash", {Selected{"trash:///a.pdf"}}},
        {"a file the catalogue has no action for", {file("/home/u/archive.xyz")}},
        {"a mixture the catalogue has no action for",
         {file("/home/u/a.pdf"), file("/home/u/b.png"), file("/home/u/c.docx")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Not even the settings item may appear here, since the whole list must be empty.
        EXPECT_TRUE(menuFor(c.selection).empty());
    }
    // Empty space in a folder window.
    FileList current({folder("/home/u")});
    EXPECT_EQ(nautilus_menu_provider_get_background_items(Extension::instance->provider,
                                                          NAUTILUS_FILE_INFO(current.list->data)),
              nullptr);
}

TEST_F(ExtensionModule, ChosenItemDeliversTheRequestWithTheToken) {
    // The test's copy of the bridge stores the token under the runtime folder, where the module's
    // copy finds it when an item is chosen.
    const auto token = Bridge::prepareToken();
    ASSERT_TRUE(token);
    struct Case {
        const char* name;
        std::vector<std::string> names;
        std::string_view action;
    };
    const Case cases[] = {
        {"conversion of a PDF", {"report.pdf"}, Act::toDOCX},
        {"editor on an image", {"photo.png"}, Act::editCrop},
        {"names that need escaping", {"My Docs & 100% +1#.pdf"}, Act::pdfCompressStrong},
        {"Japanese name", {"資料.docx"}, Act::toPDF},
        {"several files in selection order", {"c.png", "a.png", "b.png"}, Act::imgRotateLeft},
        {"settings item", {"report.pdf"}, Act::openSettings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the count of one below refers to this case's request
        // alone.
        tree().clearReceived();
        std::vector<std::string> paths;
        std::vector<Selected> selection;
        for (const std::string& name : c.names) {
            paths.push_back(docs() + "/" + name);
            selection.push_back(file(paths.back()));
        }
        ASSERT_TRUE(choose(selection, c.action));
        const auto requests = tree().waitForRequests(1);
        ASSERT_EQ(requests.size(), 1u);
        // The receiver stores the argument count, the first argument and then its standard input.
        // One start with a single argument therefore reads "1", "--request-on-stdin" and the URL
        // followed by a newline.
        const std::string expected = Bridge::url(Bridge::Request{std::string(c.action), paths, std::nullopt, token});
        // The token goes on standard input, never among the arguments that every user can read.
        EXPECT_EQ(requests[0], "1\n--request-on-stdin\n" + expected + "\n");
        // Parsing the URL back must give the same paths in the same order, which covers the
        // escaping of spaces, "&", "%", "+", "#" and Japanese characters.
        EXPECT_EQ(Bridge::request(expected)->files, paths);
    }
}

TEST_F(ExtensionModule, WithoutAStoredTokenTheRequestGoesWithoutOne) {
    // Earlier tests may have stored a token in the shared runtime folder, so the bridge's folder
    // is removed first.
    std::filesystem::remove_all(Extension::instance->runtime + "/" + std::string(Bridge::appGroup));
    const std::string path = docs() + "/report.pdf";
    ASSERT_TRUE(choose({file(path)}, Act::toPNG));
    const auto requests = tree().waitForRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    const Bridge::Request expected{std::string(Act::toPNG), {path}, std::nullopt, std::nullopt};
    EXPECT_EQ(requests[0], "1\n--request-on-stdin\n" + Bridge::url(expected) + "\n");
}

// Puts a new receiver in place of the executable, as an update (or a tampering) would.
void replaceExecutable(const InstallTree& tree, mode_t mode) {
    // Building the file beside the old one and renaming it keeps a complete script at the
    // executable's path, and a receiver that is still running goes on reading its old file.
    const std::string next = tree.root + "/usr/bin/.vantrel-new";
    tree.writeReceiver(next);
    ::chmod(next.c_str(), mode);
    std::filesystem::rename(next, tree.executablePath);
}

TEST_F(ExtensionModule, FailedApplicationCheckSendsNothing) {
    ASSERT_TRUE(Bridge::prepareToken());
    const std::string path = docs() + "/report.pdf";
    // Confirmed once, so that each failure below must also get past the remembered check.
    ASSERT_TRUE(choose({file(path)}, Act::toTIFF));
    ASSERT_EQ(tree().waitForRequests(1).size(), 1u);

    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    // The replacement with mode 0755 in the loop repairs all three kinds of damage, including the
    // removed file, so the cases do not affect one another.
    const Case cases[] = {
        {"made writable by its group", [] { ::chmod(tree().executablePath.c_str(), 0775); }},
        {"replaced by one everybody can change", [] { replaceExecutable(tree(), 0777); }},
        {"removed", [] { std::filesystem::remove(tree().executablePath); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree().clearReceived();
        c.spoil();
        // The item is still offered and can be chosen; the failed check shows in what is sent, not
        // in the menu.
        ASSERT_TRUE(choose({file(path)}, Act::toPNG));

        // A sound request afterwards is the only one that arrives.
        replaceExecutable(tree(), 0755);
        // That nothing was sent cannot be waited for directly, so a second, different action marks
        // the end. The single request found must be the JPEG one, which shows that the PNG one did
        // not arrive in its place.
        ASSERT_TRUE(choose({file(path)}, Act::toJPEG));
        const auto requests = tree().waitForRequests(1);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_NE(requests[0].find("a=to.jpeg"), std::string::npos) << requests[0];
    }
}

// The hand-over program beside the application takes the requests when both pass the
// check; the application takes them when only it does; nothing goes out without it.
TEST_F(ExtensionModule, RequestsGoThroughTheHandOverProgramWhenBothPassTheCheck) {
    const auto token = Bridge::prepareToken();
    ASSERT_TRUE(token);
    const std::string path = docs() + "/report.pdf";
    const std::string url = Bridge::url(Bridge::Request{std::string(Act::toPNG), {path}, std::nullopt, token});
    // This receiver writes "handover" as an extra first line, which tells its requests from those
    // of the application's receiver.
    tree().writeReceiver(tree().handOverPath, "handover");

    ASSERT_TRUE(choose({file(path)}, Act::toPNG));
    auto requests = tree().waitForRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "handover\n1\n--request-on-stdin\n" + url + "\n");

    tree().clearReceived();
    ::chmod(tree().handOverPath.c_str(), 0775);
    // The hand-over program now has the group write bit while the application is unchanged, so the
    // request must go straight to the application and lack the extra first line.
    ASSERT_TRUE(choose({file(path)}, Act::toPNG));
    requests = tree().waitForRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "1\n--request-on-stdin\n" + url + "\n") << "a hand-over others can change is passed by";

    // The hand-over may start the application, so it is not used while the application fails.
    tree().clearReceived();
    ::chmod(tree().handOverPath.c_str(), 0755);
    ::chmod(tree().executablePath.c_str(), 0775);
    // Here the hand-over program is sound again and the application is not, so this request must
    // be dropped.
    ASSERT_TRUE(choose({file(path)}, Act::toPNG));
    ::chmod(tree().executablePath.c_str(), 0755);
    // With the application restored, the JPEG request serves as the end marker. The text is
    // searched rather than compared whole, because it comes through the hand-over program and
    // starts with that program's extra line.
    ASSERT_TRUE(choose({file(path)}, Act::toJPEG));
    requests = tree().waitForRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("a=to.jpeg"), std::string::npos) << requests[0];
}

}  // namespace
}  // namespace zelk::FinderSync
