// How much memory the window gives back: the resident set size (VmRSS) of the real window, on Qt's
// offscreen platform, before any load, after loading a million generated rows, after ten large
// strict searches of that catalogue, and after replacing it with the shipped sample catalogue.
// Run once as the window does it, and once with the release switched off, so that the two stand
// side by side in one run. Each run is a child process of its own, so that neither inherits the
// other's heap.
//
//   build/bench/memory_benchmark
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/tarivo_app.h"
#include "bench/catalogue_generator.h"
#include "core/platform/release_memory.h"

namespace {

constexpr std::size_t LARGE_ROWS = 1'000'000;
// Common words of the generated descriptions: each strict search finds many thousands of rows.
constexpr std::array<const char*, 10> LARGE_QUERIES = {"of",   "other", "and", "parts",    "or",
                                                       "with", "for",   "not", "machines", "the"};

// The resident set size in MiB, from /proc/self/status.
double resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kib = 0;
      status >> kib;
      return kib / 1024.0;
    }
    status.ignore(1 << 16, '\n');
  }
  return -1;
}

struct Figures {
  double before = 0;
  double loaded = 0;
  double searched = 0;
  double replaced = 0;
  double largest_result = 0;
  double release_ms = 0;
  double releases = 0;
};

// Runs the window through the four steps, uploading through its button with the dialogs answered
// in place of a user.
Figures run_window(bool release) {
  int argc = 1;
  char name[] = "memory_benchmark";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  QWidget root;
  tarivo::TarivoApp app(&root);
  root.show();
  QApplication::processEvents();

  Figures figures;
  std::chrono::steady_clock::duration releasing{};
  app.release_memory = [&] {
    if (!release) return;
    const auto start = std::chrono::steady_clock::now();
    tarivo::release_free_memory();
    releasing += std::chrono::steady_clock::now() - start;
    ++figures.releases;
  };
  QString next_path;
  app.dialogs = [&](const tarivo::DialogRequest& request) {
    return request.kind == tarivo::DialogRequest::Kind::OPEN_FILE ? next_path : QString();
  };
  auto* upload = root.findChild<QPushButton*>("upload_button");
  auto upload_file = [&](const std::filesystem::path& path) {
    next_path = QString::fromStdString(path.string());
    QTest::mouseClick(upload, Qt::LeftButton);
    QApplication::processEvents();
  };

  figures.before = resident_mib();
  upload_file(tarivo::catalogue_workbook(LARGE_ROWS));
  figures.loaded = resident_mib();
  for (const char* query : LARGE_QUERIES) {
    app.query->setText(QString::fromLatin1(query));
    QTest::keyClick(app.query, Qt::Key_Return);
    QApplication::processEvents();
    figures.largest_result = std::max(figures.largest_result, double(app.results.size()));
  }
  figures.searched = resident_mib();
  upload_file(std::filesystem::path(TARIVO_SOURCE_DIR) / "examples" / "sample_catalogue.xlsx");
  figures.replaced = resident_mib();
  figures.release_ms = std::chrono::duration<double, std::milli>(releasing).count();
  return figures;
}

// Runs run_window in a child process and returns what it measured.
Figures in_child(bool release) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    const Figures figures = run_window(release);
    const ssize_t wrote = write(pipe_ends[1], &figures, sizeof figures);
    _exit(wrote == sizeof figures ? 0 : 1);
  }
  close(pipe_ends[1]);
  Figures figures;
  const ssize_t got = read(pipe_ends[0], &figures, sizeof figures);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (got != sizeof figures || !WIFEXITED(status) || WEXITSTATUS(status) != 0) figures = {};
  return figures;
}

void BM_WindowMemory(benchmark::State& state) {
  const bool release = state.range(0) != 0;
  // Written before the measured child starts, so that the write's own memory is not counted.
  tarivo::catalogue_workbook(LARGE_ROWS);
  Figures figures;
  for (auto _ : state) figures = in_child(release);
  if (figures.before <= 0) state.SkipWithError("the measuring child failed");
  state.SetLabel(release ? "memory given back" : "floor: nothing given back");
  state.counters["rss_before_MiB"] = figures.before;
  state.counters["rss_1M_loaded_MiB"] = figures.loaded;
  state.counters["rss_10_searches_MiB"] = figures.searched;
  state.counters["rss_sample_MiB"] = figures.replaced;
  state.counters["largest_result_rows"] = figures.largest_result;
  state.counters["releases"] = figures.releases;
  state.counters["ms_per_release"] =
      figures.releases > 0 ? figures.release_ms / figures.releases : 0.0;
}
BENCHMARK(BM_WindowMemory)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
