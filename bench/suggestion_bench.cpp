// The application's own share of a suggestion, in the real page editor against a streaming
// server on 127.0.0.1: everything but the pause before asking and the model's time. Each round
// types a name at the end of a 20,000-word page of a novel with 200 story-note entries, then a
// space, and measures
// - request: from the space to the request received whole by the server, less the pause (the
//   keystroke, the pause's timer, the context and story notes gathered, the body written, the
//   connection made and the request sent);
// - ghost: from the server sending the answer's head and first events, the first word whole in
//   them (as a local server sends them with its first tokens), to the first frame painted with
//   the ghost word at the caret (reading the stream, the word taken, the ghost placed and drawn).
// The server runs on a thread of its own, so that its work is not counted as the application's;
// its waking to take the request still is. With busy:1 a busy thread runs on every core
// meanwhile (a machine building something), to show the share holds on a loaded machine.
// Needs a display (make bench provides one).
#include "bench_gtk.hpp"
#include "bench_novel.hpp"
#include "editing/completion_controller.hpp"
#include "services/ai_service_private.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace plotloom;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kPauseMs = 500;  // the writer's default
constexpr int kEntries = 200;
const std::string kWord = "lantern";

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The answer as OpenAI-compatible servers stream it: the role, then the first token, then the
// next one, whose blank makes the first word whole.
std::string firstEvents() {
  std::string events;
  for (const char* delta : {R"({"role":"assistant","content":""})", R"({"content":"lantern"})",
                            R"({"content":" glowed"})"}) {
    events += "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"created\":1767225600,"
              "\"model\":\"m\",\"choices\":[{\"index\":0,\"delta\":";
    events += delta;
    events += ",\"finish_reason\":null}]}\n\n";
  }
  return events;
}

// An event-stream server on 127.0.0.1 on a thread and main context of its own. A request is held
// (its time noted, the main thread woken) until send() gives it its head and first events; the
// rest never comes, as the client closes the stream once its word is whole.
class StreamingServer {
 public:
  StreamingServer() {
    std::promise<unsigned> listening;
    auto port = listening.get_future();
    _thread = std::thread([this, &listening] { serve(listening); });
    _port = port.get();
  }
  ~StreamingServer() {
    g_main_context_invoke(_context, +[](gpointer loop) {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, _loop);
    _thread.join();
  }
  StreamingServer(const StreamingServer&) = delete;
  StreamingServer& operator=(const StreamingServer&) = delete;

  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(_port); }

  // When the next request came in whole; none yet.
  std::optional<Clock::time_point> received() {
    std::lock_guard lock(_mutex);
    return _received;
  }
  // Sends the held request its head and first events; when they went out is sent().
  void send() {
    g_main_context_invoke(_context, +[](gpointer self) {
      static_cast<StreamingServer*>(self)->sendHeld();
      return G_SOURCE_REMOVE;
    }, this);
  }
  std::optional<Clock::time_point> sent() {
    std::lock_guard lock(_mutex);
    return _sent;
  }
  // Ready for the next request.
  void reset() {
    std::lock_guard lock(_mutex);
    _received.reset();
    _sent.reset();
  }

 private:
  void serve(std::promise<unsigned>& listening) {
    _context = g_main_context_new();
    g_main_context_push_thread_default(_context);
    _loop = g_main_loop_new(_context, FALSE);
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, &StreamingServer::handle, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      listening.set_exception(std::make_exception_ptr(std::runtime_error(error->message)));
      g_error_free(error);
      return;
    }
    GSList* uris = soup_server_get_uris(server);
    listening.set_value(static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data))));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    g_main_loop_run(_loop);
    releaseHeld();
    soup_server_disconnect(server);
    g_object_unref(server);
    g_main_loop_unref(_loop);
    g_main_context_pop_thread_default(_context);
    g_main_context_unref(_context);
  }

  static void handle(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
    const auto now = Clock::now();
    auto* self = static_cast<StreamingServer*>(data);
    self->releaseHeld();
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Content-Type", "text/event-stream");
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    soup_server_message_pause(message);
    self->_held = SOUP_SERVER_MESSAGE(g_object_ref(message));
    {
      std::lock_guard lock(self->_mutex);
      self->_received = now;
    }
    g_main_context_wakeup(nullptr);  // the application's main loop, to see it
  }

  void sendHeld() {
    if (!_held) return;
    static const std::string events = firstEvents();
    {
      std::lock_guard lock(_mutex);
      _sent = Clock::now();
    }
    soup_message_body_append(soup_server_message_get_response_body(_held), SOUP_MEMORY_STATIC, events.data(),
                             events.size());
    soup_server_message_unpause(_held);
  }

  void releaseHeld() {
    if (_held) g_object_unref(_held);
    _held = nullptr;
  }

  std::thread _thread;
  GMainContext* _context = nullptr;
  GMainLoop* _loop = nullptr;
  unsigned _port = 0;
  SoupServerMessage* _held = nullptr;  // only touched on the server's thread
  std::mutex _mutex;
  std::optional<Clock::time_point> _received, _sent;
};

// Invented names, used once each, and a page that names some of them now and then.
struct Story {
  StoryNotes notes;
  std::string page;
};

const Story& story() {
  static const Story made = [] {
    static const char* const kSyllables[] = {"ma", "ren", "to", "val", "ke", "ri", "sa", "bel", "dor", "an"};
    Story story;
    for (int i = 0; i < kEntries; ++i) {
      auto note = std::make_shared<StoryNote>();
      note->id = "entry-" + std::to_string(i);
      note->name = std::string(kSyllables[i % 10]) + kSyllables[(i / 10) % 10] + kSyllables[(i / 100) % 10];
      note->name[0] = static_cast<char>(note->name[0] - 'a' + 'A');
      note->summary = "someone from the harbour, who knows the tides";
      note->alwaysInclude = i < 2;
      story.notes.push_back(note);
    }
    std::mt19937 random(17);
    // Paragraphs of 120 words, each beginning with a name.
    for (int paragraph = 0; paragraph < 20000 / 120; ++paragraph)
      story.page += story.notes[static_cast<size_t>(paragraph) % kEntries]->name + " " + bench::generatedText(random, 120);
    return story;
  }();
  return made;
}

struct Fixture : bench::PageEditor {
  StreamingServer server;

  Fixture() {
    open(story().page);
    editor->setStoryNotes(story().notes);
    AICompletionServiceTesting::useSettings(
        services.completion, AISettings(server.baseUrl(), "m", "", 0.7, true, 50, 500, true, true,
                                        AISettings::Suggest::kAfterPause, kPauseMs));
    bench::drainMainLoop();
    auto buffer = editor->buffer();
    buffer->place_cursor(buffer->end());
    editor->textView().grab_focus();
    bench::drainMainLoop();
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void runUntil(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// The moment of the first frame painted after the ghost label drew its word.
class GhostOnScreen {
 public:
  GhostOnScreen(Gtk::Widget& ghost, GdkFrameClock* clock) : _ghost(ghost.gobj()), _clock(clock) {
    // The label stays shown while empty: only a draw with the word counts.
    _draw = g_signal_connect_after(_ghost, "draw", G_CALLBACK(+[](GtkWidget* label, cairo_t*, gpointer self) {
                                     if (*gtk_label_get_text(GTK_LABEL(label)))
                                       static_cast<GhostOnScreen*>(self)->_drawn = true;
                                     return FALSE;
                                   }),
                                   this);
    _paint = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                auto* self = static_cast<GhostOnScreen*>(data);
                                if (self->_drawn && !self->_shown) self->_shown = Clock::now();
                              }),
                              this);
  }
  ~GhostOnScreen() {
    g_signal_handler_disconnect(_ghost, _draw);
    g_signal_handler_disconnect(_clock, _paint);
  }
  GhostOnScreen(const GhostOnScreen&) = delete;
  GhostOnScreen& operator=(const GhostOnScreen&) = delete;

  const std::optional<Clock::time_point>& shown() const { return _shown; }

 private:
  GtkWidget* _ghost;
  GdkFrameClock* _clock;
  gulong _draw = 0, _paint = 0;
  bool _drawn = false;
  std::optional<Clock::time_point> _shown;
};

// A thread on every core doing sums until the run ends.
class BusyCores {
 public:
  explicit BusyCores(bool busy) {
    if (!busy) return;
    for (unsigned i = std::max(1u, std::thread::hardware_concurrency()); i > 0; --i)
      _threads.emplace_back([this] {
        double sum = 1;
        while (!_stop.load(std::memory_order_relaxed)) {
          for (int k = 0; k < 10000; ++k) sum = sum * 1.0000001 + 1e-9;
          benchmark::DoNotOptimize(sum);
        }
      });
  }
  ~BusyCores() {
    _stop = true;
    for (auto& thread : _threads) thread.join();
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  size_t threads() const { return _threads.size(); }

 private:
  std::atomic<bool> _stop{false};
  std::vector<std::thread> _threads;
};

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<size_t>(std::max(0.0, std::ceil(fraction * static_cast<double>(values.size())) - 1));
  return values[std::min(index, values.size() - 1)];
}

void BM_SuggestionShare(benchmark::State& state) {
  auto& f = fixture();
  auto buffer = f.editor->buffer();
  auto& ghost = const_cast<Gtk::Label&>(f.editor->ghostLabel());
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(f.window->gobj()));
  BusyCores busy(state.range(0) != 0);
  std::vector<double> requests, ghosts, keystrokes;
  size_t round = 0;
  for (auto _ : state) {
    // A new line with a name on it, untimed, in sight as typing keeps it.
    bench::typeAtCaret(buffer, "\n" + story().notes[round++ % kEntries]->name);
    f.editor->textView().scroll_to(buffer->get_insert());
    bench::drainMainLoop();
    f.server.reset();

    const auto space = Clock::now();
    bench::typeAtCaret(buffer, " ");
    keystrokes.push_back(millisecondsBetween(space, Clock::now()));
    runUntil([&] { return f.server.received().has_value(); });
    const double request = millisecondsBetween(space, *f.server.received()) - static_cast<double>(kPauseMs);
    // What the sending left for the main loop is done before the answer comes.
    bench::drainMainLoop();

    GhostOnScreen watch(ghost, clock);
    f.server.send();
    runUntil([&] { return watch.shown().has_value(); });
    const double shown = millisecondsBetween(*f.server.sent(), *watch.shown());
    if (ghost.get_text() != kWord) state.SkipWithError(("the ghost reads \"" + ghost.get_text() + "\"").c_str());

    requests.push_back(request);
    ghosts.push_back(shown);
    state.SetIterationTime((request + shown) / 1000.0);
    f.editor->clearSuggestion();
    bench::drainMainLoop();
  }
  state.counters["request_median_ms"] = percentile(requests, 0.5);
  state.counters["request_p90_ms"] = percentile(requests, 0.9);
  state.counters["ghost_median_ms"] = percentile(ghosts, 0.5);
  state.counters["ghost_p90_ms"] = percentile(ghosts, 0.9);
  state.counters["keystroke_median_ms"] = percentile(keystrokes, 0.5);
  state.counters["busy_threads"] = static_cast<double>(busy.threads());
}
BENCHMARK(BM_SuggestionShare)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

const bench::Goals goals = {
    {"BM_SuggestionShare/busy:0", bench::counter("request_median_ms"), "suggestion: space to request sent, less the pause",
     bench::below(10, "ms")},
    {"BM_SuggestionShare/busy:0", bench::counter("ghost_median_ms"), "suggestion: first whole word to ghost on screen",
     bench::below(10, "ms")},
    {"BM_SuggestionShare/busy:1", bench::counter("request_median_ms"),
     "suggestion: space to request sent, less the pause, every core busy", bench::below(10, "ms")},
    {"BM_SuggestionShare/busy:1", bench::counter("ghost_median_ms"),
     "suggestion: first whole word to ghost on screen, every core busy", bench::below(10, "ms")},
};

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithDisplay(argc, argv, "bench_suggestion");
}
