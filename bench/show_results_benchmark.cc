// How fast the window shows a result: show_results (the model reset and the first paint of the
// list) for a predictive result of 300 rows and for a million rows, beside the floor of repainting
// a list that already shows them; painting a screen of 40 rows with the matches of a search
// marked (which should stay under 2 ms), beside the same screen unmarked; and the time from
// process start to the window's first paint.
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM names another.
//
//   build/bench/show_results_benchmark
//   build/bench/show_results_benchmark --benchmark_filter=ShowResults
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMetaObject>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "app/tarivo_app.h"

namespace {

constexpr char PROBE_FLAG[] = "--first-paint-probe";

using Clock = std::chrono::steady_clock;

// A realistic result: eight-digit codes, descriptions of catalogue length, row numbers with gaps
// as a filtered catalogue has them.
tarivo::HsnTable make_table(std::size_t rows) {
  static const char* const words[] = {"live",    "horses",   "milk",   "cream",     "powder",
                                      "machine", "portable", "parts",  "of",        "other",
                                      "woven",   "fabrics",  "cotton", "synthetic", "fibres"};
  // The rows' texts live here until the table has copied them.
  std::vector<std::string> texts;
  texts.reserve(2 * rows);
  for (std::size_t i = 0; i < rows; ++i) {
    std::string description;
    for (std::size_t w = 0; w < 6 + i % 7; ++w) {
      if (!description.empty()) description += ' ';
      description += words[(i * 7 + w * 3) % std::size(words)];
    }
    texts.push_back(std::to_string(10'000'000 + i % 89'999'999));
    texts.push_back(std::move(description));
  }
  std::vector<tarivo::HsnRow> out;
  out.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    out.push_back({texts[2 * i], texts[2 * i + 1], i % 5 == 0 ? "5%" : "18%", i * 3 + i % 2});
  }
  return tarivo::HsnTable(out);
}

struct Window {
  Window() {
    root.show();
    QApplication::processEvents();
  }
  QWidget root;
  tarivo::TarivoApp app{&root};
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// show_results from an empty list to `rows` rows, up to the list's first paint.
void BM_ShowResults(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const tarivo::HsnTable table = make_table(rows);
  Window window;
  for (auto _ : state) {
    tarivo::HsnTable copy = table;
    const Clock::time_point start = Clock::now();
    window.app.show_results(std::move(copy));
    window.app.tree->viewport()->repaint();
    state.SetIterationTime(seconds_since(start));

    window.app.show_results(tarivo::HsnTable());
    window.app.tree->viewport()->repaint();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
}
BENCHMARK(BM_ShowResults)
    ->Arg(300)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// show_results of a 318,000-row result in place of another one of the same catalogue, up to the
// list's first paint: releasing the old result is part of the time.
void BM_ReplaceLargeResult(benchmark::State& state) {
  constexpr std::size_t RESULT_ROWS = 318'000;
  const tarivo::HsnTable catalogue = make_table(1'000'000);
  const tarivo::HsnTable results[2] = {
      catalogue.filter([](const tarivo::HsnRow& row) { return row.row_number % 3 == 0; })
          .head(RESULT_ROWS),
      catalogue.filter([](const tarivo::HsnRow& row) { return row.row_number % 3 != 0; })
          .head(RESULT_ROWS)};
  Window window;
  window.app.show_results(results[1]);
  window.app.tree->viewport()->repaint();
  std::size_t next = 0;
  for (auto _ : state) {
    tarivo::HsnTable copy = results[next];
    const Clock::time_point start = Clock::now();
    window.app.show_results(std::move(copy));
    window.app.tree->viewport()->repaint();
    state.SetIterationTime(seconds_since(start));
    next = 1 - next;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * RESULT_ROWS));
}
BENCHMARK(BM_ReplaceLargeResult)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// The floor: repainting a list that already shows `rows` rows, with nothing laid out anew.
void BM_RepaintShownList(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  Window window;
  window.app.show_results(make_table(rows));
  window.app.tree->viewport()->repaint();
  for (auto _ : state) {
    window.app.tree->viewport()->repaint();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
}
BENCHMARK(BM_RepaintShownList)
    ->Arg(300)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// A screen of this many rows, the window made tall enough to show them all.
constexpr int SCREEN_ROWS = 40;

// Shows the strict result for "milk" (marked, or shown without marks through show_results alone)
// on a window tall enough for SCREEN_ROWS rows, then times repainting the list.
void paint_screen(benchmark::State& state, bool marked) {
  Window window;
  window.app.df = make_table(10'000);
  window.app.query->setText(QStringLiteral("milk"));
  window.app.on_enter();
  if (!marked) window.app.show_results(window.app.results);
  QTreeView* tree = window.app.tree;
  const int row_height = tree->sizeHintForRow(0);
  const int missing = SCREEN_ROWS * row_height - tree->viewport()->height();
  window.root.resize(window.root.width(), window.root.height() + missing);
  QApplication::processEvents();
  int visible = 0;
  while (visible < tree->model()->rowCount() &&
         tree->visualRect(tree->model()->index(visible, 0)).bottom() < tree->viewport()->height()) {
    ++visible;
  }
  tree->viewport()->repaint();
  for (auto _ : state) tree->viewport()->repaint();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * visible));
  state.counters["visible_rows"] = visible;
}

void BM_PaintMarkedScreen(benchmark::State& state) { paint_screen(state, true); }
BENCHMARK(BM_PaintMarkedScreen)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// The floor: the same rows on the same screen, unmarked.
void BM_PaintUnmarkedScreen(benchmark::State& state) { paint_screen(state, false); }
BENCHMARK(BM_PaintUnmarkedScreen)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Starts this program again as the probe and returns the seconds from just before the fork to the
// end of the window's first paint, as the probe reports it.
double time_to_first_paint() {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::abort();
  const std::int64_t start = monotonic_ns();
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    execl("/proc/self/exe", "show_results_benchmark", PROBE_FLAG, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[1]);
  char buffer[64] = {};
  std::size_t length = 0;
  ssize_t got = 0;
  while (length + 1 < sizeof buffer &&
         (got = read(pipe_ends[0], buffer + length, sizeof buffer - 1 - length)) > 0) {
    length += static_cast<std::size_t>(got);
  }
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (length == 0) return -1;
  return static_cast<double>(std::strtoll(buffer, nullptr, 10) - start) / 1e9;
}

void BM_ProcessStartToFirstPaint(benchmark::State& state) {
  for (auto _ : state) {
    const double seconds = time_to_first_paint();
    if (seconds < 0) {
      state.SkipWithError("the probe reported no paint");
      break;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_ProcessStartToFirstPaint)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

// Reports the moment the window's first frame is painted: the root's first paint event starts
// the frame, and a call queued from it runs once every child has painted too.
class FirstPaintWatcher : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      QMetaObject::invokeMethod(
          this,
          [] {
            std::printf("%lld\n", static_cast<long long>(monotonic_ns()));
            std::fflush(stdout);
            std::_Exit(0);
          },
          Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool seen_ = false;
};

// The program's own start-up, as the entry does it, with a watcher on the first paint.
int run_probe(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QWidget root;
  tarivo::TarivoApp app(&root);
  FirstPaintWatcher watcher;
  root.installEventFilter(&watcher);
  root.show();
  return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], PROBE_FLAG) == 0) return run_probe(argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  benchmark::Initialize(&argc, argv);
  QApplication application(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
