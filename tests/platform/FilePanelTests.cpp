/*
 * Checks a file panel that asks the desktop portal over D-Bus and passes the request to a fallback
 * panel when no portal can be reached. A private message bus and a fake portal on its own thread
 * stand in for the desktop, and DBUS_SESSION_BUS_ADDRESS is pointed at that bus for the length of
 * a request. Answers arrive through the MainExecutor, so the test thread has to pump it until the
 * completion has run. The recording fallback shows which of the two routes was taken.
 */
#include "platform/FilePanel.h"
#include "platform/MainExecutor.h"
#include "platform/PortalFilePanel.h"
#include "support/TempDir.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

using namespace velorama;

namespace {

// Fallback that accepts at once with a fixed file and keeps the request. The size of requests
// therefore tells a test whether the portal route was given up.
class RecordingPanel final : public FilePanelService {
public:
    void present(FilePanelRequest request, Completion completion) override
    {
        requests.push_back(std::move(request));
        // The completion runs inside present, before it returns.
        completion({FilePanelResult::Response::ok, {"/tmp/fallback.png"}});
    }
    std::vector<FilePanelRequest> requests;
};

} // namespace

TEST(FilePanel, ContentTypesAdmitTheirExtensionsInAnyCase)
{
    // The last extension decides: "i.png.exe" is no image although it contains ".png". A bare
    // "png" or ".png" has no extension and matches nothing.
    struct Case {
        const char* file;
        bool image;
        bool movie;
    } cases[] = {
        {"a.png", true, false},   {"b.JPEG", true, false}, {"c.Gif", true, false},  {"d.heic", true, false},
        {"e.mp4", false, true},   {"f.MOV", false, true},  {"g.webm", false, true}, {"h.txt", false, false},
        {"png", false, false},    {".png", false, false},  {"i.png.exe", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(fileMatchesContentTypes(c.file, imageContentTypes()), c.image);
        EXPECT_EQ(fileMatchesContentTypes(c.file, movieContentTypes()), c.movie);
        // An empty type list sets no restriction, so even "h.txt" passes.
        EXPECT_TRUE(fileMatchesContentTypes(c.file, {}));
    }
}

TEST(FilePanel, ThePortalsAnswerKeepsOnlyLocalFiles)
{
    // Response 0 means success. The https entry is dropped, and the file URIs are percent-decoded
    // into paths: %20 becomes a space and %C3%A9 becomes é.
    const auto chosen = PortalFilePanel::resultFromPortal(
        0, {"file:///home/user/My%20Pictures/a%C3%A9.png", "https://example.com/b.png", "file:///tmp/c.gif"});
    EXPECT_TRUE(chosen.isOK());
    EXPECT_EQ(chosen.files, (std::vector<std::filesystem::path>{"/home/user/My Pictures/a\u00E9.png", "/tmp/c.gif"}));
    // In the portal protocol 1 is a cancel by the user and 2 is any other ending. Both discard the
    // files, even when the answer carries some.
    for (unsigned response : {1u, 2u}) {
        const auto refused = PortalFilePanel::resultFromPortal(response, {"file:///tmp/c.gif"});
        EXPECT_FALSE(refused.isOK());
        EXPECT_TRUE(refused.files.empty());
    }
}

TEST(FilePanel, WithoutASessionBusTheRequestGoesToTheFallbackOnTheMainLoop)
{
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards saved
    // serves only to tell an unset variable from a set one.
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string previous = saved ? saved : "";
    velorama::testing::TempDir dir;
    // Names a socket inside a fresh directory where nothing listens, so connecting to the session
    // bus fails.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);

    MainExecutor executor;
    RecordingPanel fallback;
    std::optional<FilePanelResult> result;
    {
        PortalFilePanel portal(executor, fallback);
        FilePanelRequest request{"Add Image or GIF", "Add Layer", imageContentTypes(), true, false};
        portal.present(request, [&](FilePanelResult r) { result = std::move(r); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Nothing is delivered unless this thread pumps the executor. The loop sleeps 2 ms
        // whenever there was no work and gives up after 20 seconds, so a lost answer fails the
        // test instead of hanging it.
        while (!result && std::chrono::steady_clock::now() < deadline) {
            if (executor.pump() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Restored before the assertions, because a failing ASSERT returns from the test and would
    // leave the changed address to later tests.
    if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");

    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isOK());
    ASSERT_EQ(fallback.requests.size(), 1u);
    EXPECT_EQ(fallback.requests[0].title, "Add Image or GIF");
    EXPECT_TRUE(fallback.requests[0].allowsMultipleSelection);
}

TEST(FilePanel, APanelServiceGoneBeforeTheAnswerCallsNothing)
{
    velorama::testing::TempDir dir;
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string previous = saved ? saved : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    MainExecutor executor;
    RecordingPanel fallback;
    bool called = false;
    {
        PortalFilePanel portal(executor, fallback);
        // The portal is destroyed right after this call with no pump in between, so no answer can
        // have come through the executor while it lived.
        portal.present({"T", "P", {}, false, false}, [&](FilePanelResult) { called = true; });
    }
    // Gives tasks still queued in the executor a chance to run. Neither the completion nor the
    // fallback may be reached by them.
    for (int i = 0; i < 50; ++i) executor.pump();
    if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(called);
    EXPECT_TRUE(fallback.requests.empty());
}

namespace {

// A private message bus of its own (dbus-daemon with the session
// configuration), ended with its owner.
struct PrivateBus {
    PrivateBus()
    {
        // With --fork the command returns once the daemon is in the background, so pclose below
        // does not wait for the bus to end. The address and the pid come on standard output, one
        // line each, in the order they are read here. If the daemon cannot start, address stays
        // empty and pid stays 0, which the tests take as having no bus.
        FILE* pipe = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (!pipe) return;
        char line[512] = {};
        if (fgets(line, sizeof line, pipe)) address = std::string(line, strcspn(line, "\n"));
        if (fgets(line, sizeof line, pipe)) pid = atoi(line);
        pclose(pipe);
    }
    ~PrivateBus()
    {
        // The check matters because kill with pid 0 would signal the whole process group of the
        // test.
        if (pid > 0) kill(pid, SIGTERM);
    }
    std::string address;
    pid_t pid = 0;
};

// A private session bus with a stand-in file chooser portal on
// a thread of its own: it records the OpenFile or SaveFile call and answers on the
// request object with the URIs it was given.
class FakePortalBus {
public:
    // Starts the portal thread and waits until its object is registered, so a test can send its
    // request as soon as the constructor returns and isReady holds.
    FakePortalBus(unsigned response, std::vector<std::string> uris)
        : address(bus_.address), response_(response), uris_(std::move(uris))
    {
        // Without a bus no loop or thread is created. The destructor checks each of them for that
        // reason.
        if (address.empty()) return;
        // A context of its own lets the portal answer on its thread while the test thread is busy
        // pumping the executor.
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this] { serve(); });
        std::unique_lock lock(mutex_);
        // The predicate covers a thread that became ready before the wait began. After ten seconds
        // without success ready_ is still false and the test is skipped.
        readyChanged_.wait_for(lock, std::chrono::seconds(10), [this] { return ready_; });
    }

    ~FakePortalBus()
    {
        // Quitting makes g_main_loop_run return in serve, which then releases the connection. The
        // join has to come before the unrefs, since the thread uses the loop and the context until
        // its end.
        if (loop_) g_main_loop_quit(loop_);
        if (thread_.joinable()) thread_.join();
        if (loop_) g_main_loop_unref(loop_);
        if (context_) g_main_context_unref(context_);
    }

    bool isReady() const { return ready_; }

private:
    // Must stay declared before address: members are initialised in declaration order, and the
    // constructor copies address from this one.
    PrivateBus bus_;

public:
    std::string address;
    // Guards the recorded fields below, which answer writes on the portal thread. Tests lock it
    // before reading them.
    std::mutex mutex_;
    std::string method;
    std::string currentName;
    std::string title;
    std::string acceptLabel;
    bool multiple = false;
    std::vector<std::string> patterns;

private:
    // Body of the portal thread: it connects, requests the portal's name, registers the object,
    // reports ready and then runs the loop until the destructor quits it.
    void serve()
    {
        // GDBus dispatches method calls on the context that is the thread default at registration,
        // so this push has to come before the object is registered.
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        // Opens a separate connection to the private bus instead of the process-wide shared one.
        // The message bus flag makes it register with the bus and receive a unique name.
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus) {
            g_clear_error(&error);
            g_main_context_pop_thread_default(context_);
            return;
        }
        // Requests the well-known name that portal clients call. The call blocks, so the request
        // is settled before the test is told that the portal is ready.
        GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (owned) g_variant_unref(owned);
        g_clear_error(&error);
        // GDBus checks incoming calls against this description and rejects other argument types,
        // so answer can unpack its parameters with one fixed format for both methods.
        static const char* xml = "<node><interface name='org.freedesktop.portal.FileChooser'>"
                                 "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                                 "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
                                 "<method name='SaveFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                                 "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
                                 "</interface></node>";
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        // The lambda captures nothing so that it converts to a C function pointer. The object
        // arrives through the user data given at registration.
        static const GDBusInterfaceVTable vtable{
            [](GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*, const gchar* methodName,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                static_cast<FakePortalBus*>(data)->answer(connection, sender, methodName, parameters, invocation);
            },
            nullptr, nullptr, {}};
        const guint registration = g_dbus_connection_register_object(
            bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, this, nullptr, &error);
        g_clear_error(&error);
        {
            std::lock_guard lock(mutex_);
            // A registration id of 0 means failure, which leaves the portal not ready.
            ready_ = registration != 0;
        }
        readyChanged_.notify_all();
        g_main_loop_run(loop_);
        g_dbus_connection_unregister_object(bus, registration);
        g_dbus_node_info_unref(info);
        g_object_unref(bus);
        g_main_context_pop_thread_default(context_);
    }

    void answer(GDBusConnection* connection, const gchar* sender, const gchar* methodName, GVariant* parameters,
                GDBusMethodInvocation* invocation)
    {
        const gchar* parent = nullptr;
        const gchar* titleText = nullptr;
        GVariant* options = nullptr;
        // "&s" borrows the strings from parameters, while "@a{sv}" hands over a reference to the
        // options that is released at the end.
        g_variant_get(parameters, "(&s&s@a{sv})", &parent, &titleText, &options);
        const gchar* token = "";
        const gchar* label = "";
        gboolean several = FALSE;
        const gchar* name = "";
        // A lookup that finds no entry leaves its variable untouched, so a missing option is
        // recorded as the default set above.
        g_variant_lookup(options, "current_name", "&s", &name);
        g_variant_lookup(options, "handle_token", "&s", &token);
        g_variant_lookup(options, "accept_label", "&s", &label);
        g_variant_lookup(options, "multiple", "b", &several);
        {
            // The borrowed strings are copied into the fields here because they do not outlive
            // this call, whereas the test reads the fields later from another thread.
            std::lock_guard lock(mutex_);
            method = methodName;
            currentName = name;
            title = titleText;
            acceptLabel = label;
            multiple = several;
            // Each filter is a name with a list of kind and pattern pairs, where kind 0 is a glob
            // and 1 a MIME type. They are flattened to text such as "1:image/gif", and the filter
            // names are dropped.
            if (GVariant* filters = g_variant_lookup_value(options, "filters", G_VARIANT_TYPE("a(sa(us))"))) {
                GVariantIter outer;
                g_variant_iter_init(&outer, filters);
                const gchar* name = nullptr;
                GVariantIter* inner = nullptr;
                // Every step allocates a new inner iterator, which the loop body has to free.
                while (g_variant_iter_next(&outer, "(&sa(us))", &name, &inner)) {
                    guint32 kind = 0;
                    const gchar* pattern = nullptr;
                    while (g_variant_iter_next(inner, "(u&s)", &kind, &pattern))
                        patterns.push_back(std::to_string(kind) + ":" + pattern);
                    g_variant_iter_free(inner);
                }
                g_variant_unref(filters);
            }
        }
        // Builds the request path that the portal protocol prescribes: the sender's unique name
        // without its colon and with dots turned into underscores, then the caller's token. Sender
        // ":1.7" with token "t1" gives a path ending in "request/1_7/t1", which a client can work
        // out before it calls.
        std::string element = sender + 1;
        std::replace(element.begin(), element.end(), '.', '_');
        const std::string handle = "/org/freedesktop/portal/desktop/request/" + element + "/" + token;
        // The method returns just the handle. The user's choice follows separately as a Response
        // signal on that path, so the reply is sent first.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
        std::vector<const gchar*> list;
        for (const auto& uri : uris_) list.push_back(uri.c_str());
        // The explicit length makes a terminating null entry unnecessary and lets an empty list
        // through, as the cancel test needs.
        g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(list.data(), gssize(list.size())));
        // Sent to the caller alone. The call takes over the floating parameters, so they need no
        // unref.
        g_dbus_connection_emit_signal(connection, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(u@a{sv})", response_, g_variant_builder_end(&results)), nullptr);
        g_variant_unref(options);
    }

    // This and uris_ are set before the thread starts and only read afterwards, so they need no
    // lock.
    unsigned response_;
    std::vector<std::string> uris_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::condition_variable readyChanged_;
    bool ready_ = false;
};

// Sends one request with the session bus address pointed at the given bus and pumps until the
// completion runs. The result is empty if no answer came within 20 seconds.
std::optional<FilePanelResult> presentThroughPortal(const std::string& address, FilePanelRequest request,
                                                    RecordingPanel& fallback)
{
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string previous = saved ? saved : "";
    // Set before the panel is constructed and restored after it is gone, so the panel sees this
    // address for its whole life.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    MainExecutor executor;
    std::optional<FilePanelResult> result;
    {
        PortalFilePanel portal(executor, fallback);
        portal.present(std::move(request), [&](FilePanelResult r) { result = std::move(r); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!result && std::chrono::steady_clock::now() < deadline)
            if (executor.pump() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    return result;
}

} // namespace

TEST(FilePanel, ThePortalIsAskedWithTheRequestAndItsLocalFilesComeBack)
{
    // The sftp entry must disappear from the result, while the two local files keep their order.
    FakePortalBus bus(0, {"file:///tmp/My%20Shots/one.png", "sftp://host/two.png", "file:///tmp/three.gif"});
    if (!bus.isReady()) GTEST_SKIP() << "no private session bus";
    RecordingPanel fallback;
    const auto result = presentThroughPortal(
        bus.address, {"Add Image or GIF", "Add Layer", imageContentTypes(), true, false}, fallback);
    ASSERT_TRUE(result);
    EXPECT_TRUE(fallback.requests.empty());
    EXPECT_TRUE(result->isOK());
    EXPECT_EQ(result->files, (std::vector<std::filesystem::path>{"/tmp/My Shots/one.png", "/tmp/three.gif"}));
    // The portal thread is still running at this point, so the recorded fields are read under its
    // lock.
    std::lock_guard lock(bus.mutex_);
    EXPECT_EQ(bus.title, "Add Image or GIF");
    EXPECT_EQ(bus.acceptLabel, "Add Layer");
    EXPECT_TRUE(bus.multiple);
    EXPECT_NE(std::find(bus.patterns.begin(), bus.patterns.end(), "1:image/gif"), bus.patterns.end());
    // The glob spells out both cases of each letter, so "SHOT.PNG" is offered as well as
    // "shot.png".
    EXPECT_NE(std::find(bus.patterns.begin(), bus.patterns.end(), "0:*.[pP][nN][gG]"), bus.patterns.end());
}

TEST(FilePanel, ASavePanelAsksThePortalToSaveUnderTheSuggestedName)
{
    FakePortalBus bus(0, {"file:///tmp/Exports/Night%20Drive.vrama"});
    if (!bus.isReady()) GTEST_SKIP() << "no private session bus";
    RecordingPanel fallback;
    FilePanelRequest request{"Export Velorama Visual", "Export", {kCraftPackageContentType}, false, false};
    // This flag selects SaveFile instead of OpenFile, and the suggested name travels as the
    // current_name option.
    request.isSave = true;
    request.suggestedName = "Night Drive.vrama";
    const auto result = presentThroughPortal(bus.address, request, fallback);
    ASSERT_TRUE(result);
    EXPECT_TRUE(fallback.requests.empty());
    EXPECT_TRUE(result->isOK());
    EXPECT_EQ(result->files, (std::vector<std::filesystem::path>{"/tmp/Exports/Night Drive.vrama"}));
    std::lock_guard lock(bus.mutex_);
    EXPECT_EQ(bus.method, "SaveFile");
    EXPECT_EQ(bus.currentName, "Night Drive.vrama");
    EXPECT_EQ(bus.title, "Export Velorama Visual");
    EXPECT_EQ(bus.acceptLabel, "Export");
    EXPECT_NE(std::find(bus.patterns.begin(), bus.patterns.end(), "0:*.[vV][rR][aA][mM][aA]"), bus.patterns.end());
}

TEST(FilePanel, ASaveToALocationThatIsNotAFileIsACancel)
{
    // The portal reports success, but its one URI is not local. With no path left to write to, the
    // result must not be OK.
    FakePortalBus bus(0, {"sftp://host/Night.vrama"});
    if (!bus.isReady()) GTEST_SKIP() << "no private session bus";
    RecordingPanel fallback;
    FilePanelRequest request{"Export Velorama Visual", "Export", {kCraftPackageContentType}, false, false};
    request.isSave = true;
    const auto result = presentThroughPortal(bus.address, request, fallback);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->isOK());
}

TEST(FilePanel, ACancelInThePortalIsACancel)
{
    // Response 1 is the user's own cancel. It counts as an answer, so the fallback must not open a
    // second panel.
    FakePortalBus bus(1, {});
    if (!bus.isReady()) GTEST_SKIP() << "no private session bus";
    RecordingPanel fallback;
    const auto result = presentThroughPortal(bus.address, {"Relink clip.mp4", "Relink", movieContentTypes(), false, false},
                                             fallback);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->isOK());
    EXPECT_TRUE(fallback.requests.empty());
}

TEST(FilePanel, ABusWithoutAPortalFallsBack)
{
    PrivateBus bus;  // nobody owns the portal's name here
    if (bus.address.empty()) GTEST_SKIP() << "no private session bus";
    RecordingPanel fallback;
    // Unlike the test without a session bus, connecting works here and it is the portal that is
    // absent. The fallback has to be asked exactly once.
    const auto result = presentThroughPortal(bus.address, {"T", "P", {}, false, false}, fallback);
    ASSERT_TRUE(result);
    EXPECT_EQ(fallback.requests.size(), 1u);
}
