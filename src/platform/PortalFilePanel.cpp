/*
 * Shows file panels by holding a D-Bus conversation with the desktop portal. present() queues one
 * task per request on the worker; the task opens a connection, subscribes to the answer, makes the
 * call and then runs a private main loop until the answer arrives. The result, or the request
 * itself when it goes to the fallback, is posted to the main loop. The state of a conversation is
 * shared between its task and current_, through which the destructor stops the latest one from
 * another thread.
 */
#include "platform/PortalFilePanel.h"

#include "platform/Logger.h"
#include "platform/MainExecutor.h"
#include "platform/SerialQueue.h"
#include "platform/WhileAlive.h"

#include <gio/gio.h>

#include <algorithm>

namespace velorama {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// A portal that does not answer the call at all within this time is taken as absent.
constexpr int kCallTimeoutMilliseconds = 5000;

// Turns a unique bus name into an object path element, where colons and dots are not allowed:
// ":1.42" becomes "1_42". A null name gives an empty string.
std::string senderPathElement(const char* uniqueName)
{
    std::string name = uniqueName ? uniqueName : "";
    if (!name.empty() && name.front() == ':') name.erase(name.begin());
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

// Builds a single filter, labelled with the prompt, that holds every pattern: pairs starting with
// 1 carry a content type, pairs starting with 0 a glob. The returned variant is floating, so the
// builder it is added to takes it over and the caller must not unref it.
GVariant* filtersVariant(const FilePanelRequest& request)
{
    GVariantBuilder patterns;
    g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
    for (const auto& type : request.allowedContentTypes) g_variant_builder_add(&patterns, "(us)", 1u, type.c_str());
    // Extensions too, for choosers that do not sniff content types.
    for (const auto& extension : fileExtensionsForContentTypes(request.allowedContentTypes)) {
        std::string glob = "*.";
        // Globs may be matched with regard to case, so each lower-case letter becomes a two-letter
        // set: "mp3" gives "*.[mM][pP]3". Other characters are copied as they are.
        for (char c : extension) {
            const char upper = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            glob += upper == c ? std::string(1, c) : std::string("[") + c + upper + "]";
        }
        g_variant_builder_add(&patterns, "(us)", 0u, glob.c_str());
    }
    GVariantBuilder filters;
    g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
    g_variant_builder_add(&filters, "(s@a(us))", request.prompt.c_str(), g_variant_builder_end(&patterns));
    return g_variant_builder_end(&filters);
}

} // namespace

// The context, loop and cancellable are set before the task is queued and released with the last
// reference. The answer fields need no lock, because the signal callback that writes them runs on
// the worker, inside the loop that the task itself runs.
struct PortalFilePanel::Conversation {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GCancellable* cancellable = nullptr;
    bool answered = false;
    // Starts as a failure, so only a real answer of 0 can count as a choice.
    unsigned response = 2;
    std::vector<std::string> uris;

    ~Conversation()
    {
        if (loop) g_main_loop_unref(loop);
        if (context) g_main_context_unref(context);
        if (cancellable) g_object_unref(cancellable);
    }

    void stop()
    {
        // Cancelling ends a blocking bus call, quitting ends a running loop; the task may be in
        // either. Both calls may be made from another thread.
        g_cancellable_cancel(cancellable);
        g_main_loop_quit(loop);
    }
};

PortalFilePanel::PortalFilePanel(MainExecutor& main, FilePanelService& fallback)
    : main_(main), fallback_(fallback), worker_(std::make_unique<SerialQueue>("velorama.file-panel.portal"))
{
}

PortalFilePanel::~PortalFilePanel()
{
    // Set before stop(), so a task woken by it already sees the flag and posts nothing, and tasks
    // still queued return at their first check. Resetting the worker runs the queue out and joins
    // its thread, which must happen while the members those tasks use still exist.
    closing_ = true;
    {
        std::lock_guard lock(currentMutex_);
        if (current_) current_->stop();
    }
    worker_.reset();
}

FilePanelResult PortalFilePanel::resultFromPortal(unsigned response, const std::vector<std::string>& uris)
{
    // Any code but 0 returns the default result with no files. With code 0 the files can still end
    // up empty, when no URI is local; present() turns that into a cancel for a save.
    FilePanelResult result;
    if (response != 0) return result;
    result.response = FilePanelResult::Response::ok;
    for (const auto& uri : uris) {
        GFile* file = g_file_new_for_uri(uri.c_str());
        if (g_file_has_uri_scheme(file, "file")) {
            if (char* path = g_file_get_path(file)) {
                result.files.emplace_back(path);
                g_free(path);
            }
        }
        g_object_unref(file);
    }
    return result;
}

void PortalFilePanel::present(FilePanelRequest request, Completion completion)
{
    // Built on the caller's thread, before the task is queued, so that stop() has a loop and a
    // cancellable to act on even if the task has not started.
    auto conversation = std::make_shared<Conversation>();
    conversation->context = g_main_context_new();
    conversation->loop = g_main_loop_new(conversation->context, FALSE);
    conversation->cancellable = g_cancellable_new();
    {
        std::lock_guard lock(currentMutex_);
        current_ = conversation;
    }
    std::weak_ptr<int> alive = lifetime_;
    worker_->async([this, alive, conversation, request = std::move(request), completion = std::move(completion)] {
        const auto handBack = [&](std::function<void()> fn) {
            if (!closing_) main_.post(whileAlive(alive, std::move(fn)));
        };
        const auto fallBack = [&](const char* reason) {
            Logger("filePanel").info(std::string("No file chooser portal (") + reason + "); using the built-in browser");
            // The request and completion are copied into the posted function, since the task that
            // owns them may be gone when the main loop runs it.
            handBack([this, request, completion] { fallback_.present(request, completion); });
        };
        if (closing_) return;

        // GDBus delivers a signal to the context that was the thread's default when it was
        // subscribed. This push must therefore come before the subscription, and each return below
        // has to pop it again.
        g_main_context_push_thread_default(conversation->context);
        GError* error = nullptr;
        // A connection of its own, closed with the conversation: nothing shared with other users of the bus.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, conversation->cancellable, &error);
        // The message bus flag makes the connection register with the bus and so receive the
        // unique name that the request path below is built from.
        GDBusConnection* bus =
            address ? g_dbus_connection_new_for_address_sync(
                          address,
                          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                          nullptr, conversation->cancellable, &error)
                    : nullptr;
        g_free(address);
        if (!bus) {
            // The reason points into the error, so the error is freed only after fallBack() has
            // logged it.
            fallBack(error ? error->message : "no session bus");
            if (error) g_error_free(error);
            g_main_context_pop_thread_default(conversation->context);
            return;
        }
        static std::atomic<unsigned> counter{0};
        const std::string token = "velorama" + std::to_string(++counter);
        // The path the portal will use for this request, worked out in advance from sender and
        // token, for example /org/freedesktop/portal/desktop/request/1_42/velorama1. The same
        // token must go into the options as handle_token.
        const std::string handle = std::string(kPortalPath) + "/request/" +
                                   senderPathElement(g_dbus_connection_get_unique_name(bus)) + "/" + token;
        // Subscribed before the call, so an answer that comes at once is not missed.
        const guint subscription = g_dbus_connection_signal_subscribe(
            bus, kPortalName, "org.freedesktop.portal.Request", "Response", handle.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                // A plain pointer is enough here: the task holds the conversation and unsubscribes
                // before it returns.
                auto* state = static_cast<Conversation*>(data);
                guint32 response = 2;
                GVariant* results = nullptr;
                g_variant_get(parameters, "(u@a{sv})", &response, &results);
                state->response = response;
                const gchar** uris = nullptr;
                // This format allocates only the array; the strings still belong to the results.
                // They are copied before the results are released, and g_free() takes the array
                // alone.
                if (results && g_variant_lookup(results, "uris", "^a&s", &uris) && uris) {
                    for (const gchar** uri = uris; *uri; ++uri) state->uris.emplace_back(*uri);
                    g_free(uris);
                }
                if (results) g_variant_unref(results);
                state->answered = true;
                g_main_loop_quit(state->loop);
            },
            conversation.get(), nullptr);

        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "accept_label", g_variant_new_string(request.prompt.c_str()));
        g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
        if (request.isSave) {
            g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(request.suggestedName.c_str()));
        } else {
            g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(request.allowsMultipleSelection));
            g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(request.canChooseDirectories));
        }
        if (!request.allowedContentTypes.empty())
            g_variant_builder_add(&options, "{sv}", "filters", filtersVariant(request));
        // The timeout covers only the portal's acceptance of the request, not the time the user
        // takes to choose; that is waited for in the loop below, without a limit. The returned
        // object path is not read, because the subscription already uses the predicted one.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, kPortalName, kPortalPath, "org.freedesktop.portal.FileChooser",
            request.isSave ? "SaveFile" : "OpenFile",
            g_variant_new("(ss@a{sv})", "", request.title.c_str(), g_variant_builder_end(&options)),
            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMilliseconds, conversation->cancellable,
            &error);
        if (!reply) {
            g_dbus_connection_signal_unsubscribe(bus, subscription);
            g_object_unref(bus);
            g_main_context_pop_thread_default(conversation->context);
            if (!closing_) fallBack(error ? error->message : "no answer");
            if (error) g_error_free(error);
            return;
        }
        g_variant_unref(reply);
        // Running a loop forgets an earlier quit, so a stop() that came during the call is noticed
        // through the cancellable instead.
        if (!conversation->answered && !g_cancellable_is_cancelled(conversation->cancellable))
            g_main_loop_run(conversation->loop);
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        g_object_unref(bus);
        g_main_context_pop_thread_default(conversation->context);
        // The loop ended through stop() and not through an answer, so the completion is not
        // called.
        if (!conversation->answered) return;
        FilePanelResult result = resultFromPortal(conversation->response, conversation->uris);
        // A save has one destination; a chooser that answers more is taken at its first.
        if (request.isSave && result.files.size() > 1) result.files.resize(1);
        // A save whose destination is not a local file cannot go on.
        if (request.isSave && result.files.empty()) result.response = FilePanelResult::Response::cancel;
        handBack([completion, result] { completion(result); });
    });
}

} // namespace velorama
