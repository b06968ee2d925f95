// The browser engine module: WPE WebKit with its FDO backend handing every
// picture over in shared memory, so no display and no GPU are needed. The
// web and network processes are the engine's own; this module is the part
// that drives them, on the thread that calls `run`.
#include <wayland-server.h>
#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>
#include <wpe/webkit.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/webkit/engine.h"

namespace zv::web::engine {
namespace {

// The engine waits for each picture to be taken before it draws the next:
// taking it at most this often keeps a busy page from spinning.
constexpr guint kFrameIntervalMs = 16;

std::string hostOfUri(const char* uri) {
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (!parsed) return {};
    std::string out;
    if (const char* host = g_uri_get_host(parsed)) {
        char* lowered = g_ascii_strdown(host, -1);
        out = lowered;
        g_free(lowered);
    }
    g_uri_unref(parsed);
    return out;
}

bool isWeb(const char* uri) {
    const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
    // The scheme is an interned string: not freed.
    const bool web = scheme && (g_str_equal(scheme, "http") || g_str_equal(scheme, "https"));
    return web && !hostOfUri(uri).empty();
}

class WpeEngine;

class WpePage : public Page {
public:
    WpePage(WpeEngine& engine, WebKitWebContext* context, const PageOptions& options,
            std::shared_ptr<PageClient> client);
    ~WpePage() override;

    void load(const std::string& url, double timeoutSeconds, CachePolicy policy) override;
    void resize(const PageOptions& options) override;
    void click(double x, double y) override;
    void scroll(double x, double y, double dx, double dy) override;

private:
    static void onShmBuffer(void* data, wpe_fdo_shm_exported_buffer* buffer);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void onAudio(GObject*, GParamSpec*, gpointer self);
    static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

    void cancelTimeout();
    void queryScroll();
    void queryScrollSoon(guint delayMs);
    void tellLoad(bool loading, bool failed);
    wpe_view_backend* backend() const { return wpe_view_backend_exportable_fdo_get_view_backend(exportable_); }
    int px(double points) const { return static_cast<int>(std::lround(points * options_.scale)); }
    std::uint32_t now() const { return static_cast<std::uint32_t>(g_get_monotonic_time() / 1000); }

    struct Link {
        WpePage* page;
        wpe_view_backend_exportable_fdo* exportable;
    };
    WpeEngine& engine_;
    Link* link_ = nullptr;
    PageOptions options_;
    std::shared_ptr<PageClient> client_;
    wpe_view_backend_exportable_fdo* exportable_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::string host_;
    guint timeout_ = 0;
    guint frameTimer_ = 0;
    guint scrollTimer_ = 0;
    GCancellable* cancellable_ = g_cancellable_new();
    bool failed_ = false;
    bool timedOut_ = false;
};

class WpeEngine : public Engine {
public:
    bool start(std::string* error) {
        if (!wpe_loader_init("libWPEBackend-fdo-1.0.so.1")) {
            if (error) *error = "the WPE backend (libWPEBackend-fdo-1.0.so.1) could not be loaded";
            return false;
        }
        if (!wpe_fdo_initialize_shm()) {
            if (error) *error = "the WPE backend cannot hand pictures over in shared memory";
            return false;
        }
        // Nothing of a trailer is kept on disk, and pages of side-by-side
        // runs never share a store. An ephemeral session has no HTTP cache
        // either: only the page on show is in memory (see WpePage::load).
        context_ = webkit_web_context_new_ephemeral();
        webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        loop_ = g_main_loop_new(nullptr, FALSE);
        return true;
    }

    void post(std::function<void()> task) override {
        auto* boxed = new std::function<void()>(std::move(task));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    std::unique_ptr<Page> createPage(const PageOptions& options, std::shared_ptr<PageClient> client) override {
        return std::make_unique<WpePage>(*this, context_, options, std::move(client));
    }

    int livePages() const override { return pages_.load(); }
    void pageMade() { ++pages_; }
    void pageGone() { --pages_; }

    void run() override { g_main_loop_run(loop_); }

private:
    WebKitWebContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::atomic<int> pages_{0};
};

WpePage::WpePage(WpeEngine& engine, WebKitWebContext* context, const PageOptions& options,
                 std::shared_ptr<PageClient> client)
    : engine_(engine), options_(options), client_(std::move(client)) {
    static const wpe_view_backend_exportable_fdo_client exportClient = {nullptr, nullptr, &WpePage::onShmBuffer,
                                                                         nullptr, nullptr};
    options_.width = std::max(1, options_.width);
    options_.height = std::max(1, options_.height);
    // The engine may hand over a picture until it drops the backend, which
    // can be after this page: the link outlives the page and forgets it.
    link_ = new Link{this, nullptr};
    exportable_ = wpe_view_backend_exportable_fdo_create(&exportClient, link_, options_.width, options_.height);
    link_->exportable = exportable_;
    WebKitWebViewBackend* backendWrapper = webkit_web_view_backend_new(
        backend(),
        [](gpointer data) {
            auto* link = static_cast<Link*>(data);
            wpe_view_backend_exportable_fdo_destroy(link->exportable);
            delete link;
        },
        link_);
    // An embedded view plays media only when the user asks.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_DENY, nullptr);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "backend", backendWrapper, "web-context", context,
                                         "website-policies", policies, nullptr));
    g_object_unref(policies);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    wpe_view_backend_dispatch_set_device_scale_factor(backend(), static_cast<float>(options_.scale));

    g_signal_connect(view_, "load-changed", G_CALLBACK(&WpePage::onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&WpePage::onLoadFailed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&WpePage::onDecidePolicy), this);
    g_signal_connect(view_, "notify::is-playing-audio", G_CALLBACK(&WpePage::onAudio), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WpePage::onTerminated), this);
    engine_.pageMade();
}

WpePage::~WpePage() {
    cancelTimeout();
    if (frameTimer_) g_source_remove(frameTimer_);
    if (scrollTimer_) g_source_remove(scrollTimer_);
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    g_signal_handlers_disconnect_by_data(view_, this);
    link_->page = nullptr;
    // The view owns the backend, which frees the exportable and the link.
    g_object_unref(view_);
    engine_.pageGone();
}

void WpePage::load(const std::string& url, double timeoutSeconds, CachePolicy policy) {
    if (!isWeb(url.c_str())) return;
    failed_ = false;
    timedOut_ = false;
    cancelTimeout();
    const char* current = webkit_web_view_get_uri(view_);
    const bool onShow = current && url == current && !webkit_web_view_is_loading(view_);
    if (policy == CachePolicy::keptOnly) {
        // The engine keeps no HTTP cache, so the one thing kept is the page
        // on show. Anything else fails without touching the network, as a
        // phone's view does offline: what was on show stays, with its host.
        failed_ = !onShow;
        if (!onShow) webkit_web_view_stop_loading(view_);
        tellLoad(false, !onShow);
        return;
    }
    host_ = hostOfUri(url.c_str());
    // The request's time-out: a page that has not answered by then is stopped.
    const double seconds = std::clamp(timeoutSeconds, 0.001, 3600.0);
    timeout_ = g_timeout_add(static_cast<guint>(seconds * 1000), [](gpointer data) -> gboolean {
        auto* self = static_cast<WpePage*>(data);
        self->timeout_ = 0;
        self->timedOut_ = true;
        webkit_web_view_stop_loading(self->view_);
        return G_SOURCE_REMOVE;
    }, this);
    // The page on show may have its parts in the engine's memory: only a
    // reload that bypasses it takes them all from the origin again. A page
    // not on show has nothing kept, so every policy loads it from there.
    if (policy == CachePolicy::reloadFromOrigin && onShow)
        webkit_web_view_reload_bypass_cache(view_);
    else
        webkit_web_view_load_uri(view_, url.c_str());
}

void WpePage::resize(const PageOptions& options) {
    options_.width = std::max(1, options.width);
    options_.height = std::max(1, options.height);
    options_.scale = options.scale;
    wpe_view_backend_dispatch_set_device_scale_factor(backend(), static_cast<float>(options_.scale));
    wpe_view_backend_dispatch_set_size(backend(), options_.width, options_.height);
}

void WpePage::click(double x, double y) {
    const int px_ = px(x), py_ = px(y);
    wpe_input_pointer_event motion{wpe_input_pointer_event_type_motion, now(), px_, py_, 0, 0, 0};
    wpe_view_backend_dispatch_pointer_event(backend(), &motion);
    wpe_input_pointer_event down{wpe_input_pointer_event_type_button, now(), px_, py_, 1, 1,
                                 wpe_input_pointer_modifier_button1};
    wpe_view_backend_dispatch_pointer_event(backend(), &down);
    wpe_input_pointer_event up{wpe_input_pointer_event_type_button, now(), px_, py_, 1, 0, 0};
    wpe_view_backend_dispatch_pointer_event(backend(), &up);
}

void WpePage::scroll(double x, double y, double dx, double dy) {
    wpe_input_axis_2d_event e{};
    e.base.type = static_cast<wpe_input_axis_event_type>(wpe_input_axis_event_type_mask_2d |
                                                         wpe_input_axis_event_type_motion_smooth);
    e.base.time = now();
    e.base.x = px(x);
    e.base.y = px(y);
    // The engine reads a smooth motion as the content's own movement in
    // pixels (it divides by the scale): the content follows the finger.
    e.x_axis = dx * options_.scale;
    e.y_axis = dy * options_.scale;
    wpe_view_backend_dispatch_axis_event(backend(), &e.base);
    // Where the page can still move is asked again once the drag rests.
    queryScrollSoon(100);
}

void WpePage::queryScrollSoon(guint delayMs) {
    if (scrollTimer_) g_source_remove(scrollTimer_);
    scrollTimer_ = g_timeout_add(delayMs, [](gpointer data) -> gboolean {
        auto* self = static_cast<WpePage*>(data);
        self->scrollTimer_ = 0;
        self->queryScroll();
        return G_SOURCE_REMOVE;
    }, this);
}

void WpePage::queryScroll() {
    static const char* script =
        "(function(){var e=document.scrollingElement||document.documentElement;if(!e)return '0000';"
        "return [scrollX>0,scrollX<e.scrollWidth-innerWidth,scrollY>0,scrollY<e.scrollHeight-innerHeight]"
        ".map(Number).join('');})()";
    webkit_web_view_run_javascript(
        view_, script, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            WebKitJavascriptResult* js =
                webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // Cancelled: the page is gone, and `data` with it.
            if (!js) {
                g_clear_error(&error);
                return;
            }
            char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(js));
            if (text && std::strlen(text) == 4)
                static_cast<WpePage*>(data)->client_->scrollChanged(text[0] == '1', text[1] == '1', text[2] == '1',
                                                                    text[3] == '1');
            g_free(text);
            webkit_javascript_result_unref(js);
        },
        this);
}

void WpePage::onShmBuffer(void* data, wpe_fdo_shm_exported_buffer* buffer) {
    auto* link = static_cast<Link*>(data);
    auto* self = link->page;
    if (!self) {
        wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(link->exportable, buffer);
        return;
    }
    wl_shm_buffer* shm = wpe_fdo_shm_exported_buffer_get_shm_buffer(buffer);
    if (shm) {
        const std::uint32_t format = wl_shm_buffer_get_format(shm);
        if (format == WL_SHM_FORMAT_ARGB8888 || format == WL_SHM_FORMAT_XRGB8888) {
            wl_shm_buffer_begin_access(shm);
            self->client_->frame(static_cast<const std::uint8_t*>(wl_shm_buffer_get_data(shm)),
                                 wl_shm_buffer_get_width(shm), wl_shm_buffer_get_height(shm),
                                 wl_shm_buffer_get_stride(shm));
            wl_shm_buffer_end_access(shm);
        }
    }
    wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(self->exportable_, buffer);
    // A page that changed may have grown or shrunk (a video's size arrives
    // after the load): asked again, at most twice a second while it moves.
    if (!self->scrollTimer_) self->queryScrollSoon(500);
    if (!self->frameTimer_)
        self->frameTimer_ = g_timeout_add(kFrameIntervalMs, [](gpointer data) -> gboolean {
            auto* self = static_cast<WpePage*>(data);
            self->frameTimer_ = 0;
            wpe_view_backend_exportable_fdo_dispatch_frame_complete(self->exportable_);
            return G_SOURCE_REMOVE;
        }, self);
}

void WpePage::tellLoad(bool loading, bool failed) {
    const char* title = webkit_web_view_get_title(view_);
    client_->loadChanged(loading, failed, title ? title : "");
}

void WpePage::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WpePage*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) self->cancelTimeout();
    if (event == WEBKIT_LOAD_STARTED) {
        self->failed_ = false;
        self->tellLoad(true, false);
    }
    if (event == WEBKIT_LOAD_FINISHED) {
        self->tellLoad(false, self->failed_);
        self->queryScroll();
    }
}

gboolean WpePage::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    auto* self = static_cast<WpePage*>(data);
    // A load replaced by the next one is not a failure of the page.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) && !self->timedOut_) return FALSE;
    self->cancelTimeout();
    self->failed_ = true;
    // Not handled: the engine shows its own error page.
    return FALSE;
}

gboolean WpePage::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* self = static_cast<WpePage*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // What the page cannot show is never downloaded.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(response))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!isWeb(uri)) {
        // The engine's own error page is the one other address it may show.
        if (uri && g_str_has_prefix(uri, "about:")) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // A link or a new window off the page's host leaves the view for the
    // desktop's browser; loads the page makes of itself (frames, redirects)
    // stay.
    const bool followed = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                          webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                          webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || (followed && hostOfUri(uri) != self->host_)) {
        webkit_policy_decision_ignore(decision);
        self->client_->openExternally(uri);
        return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
}

void WpePage::onAudio(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<WpePage*>(data);
    self->client_->audioChanged(webkit_web_view_is_playing_audio(self->view_));
}

void WpePage::onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    // A page whose process died shows nothing rather than its last picture.
    auto* self = static_cast<WpePage*>(data);
    self->client_->frame(nullptr, 0, 0, 0);
    self->client_->loadChanged(false, true, "");
}

void WpePage::cancelTimeout() {
    if (timeout_) g_source_remove(timeout_);
    timeout_ = 0;
}

}  // namespace
}  // namespace zv::web::engine

extern "C" __attribute__((visibility("default"))) zv::web::engine::Engine* zv_web_create_engine(std::string* error) {
    auto engine = std::make_unique<zv::web::engine::WpeEngine>();
    if (!engine->start(error)) return nullptr;
    return engine.release();
}
