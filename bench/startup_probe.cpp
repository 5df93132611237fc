// Start-up probe: how long `kelvo --db FILE` takes to put its main window on
// the screen, measured from outside the program as a person would see it.
//
// The probe runs as an X client on the display named by DISPLAY (a virtual
// X server: `xvfb-run -a -s "-screen 0 1280x800x24" bench_startup_probe ...`).
// For each run it starts the program, waits for the MapNotify of its first
// top-level window ("map") and then reads the window's pixels every few
// milliseconds until they hold 16 or more colours ("paint": the first frame
// with real content, not the blank of a freshly mapped window). The program
// is then ended and the next run starts.
//
// Beside the two times it prints the processor time the program had used
// when it painted: its main thread's, and all its threads' together. On a
// busy machine these move much less than the times do.
//
// Each run is ended with SIGTERM, as a signal or a crash would end it, which
// leaves the file's write-ahead log beside it. So that both starts are
// measured, each run is two starts: a clean one (the probe first folds any
// log into the file and removes it, as a closed program does) and one with
// a log beside the file (the one the clean start left, or one the probe
// leaves itself).
//
// Usage: bench_startup_probe [--runs N] [--warmup N] [--start clean|wal|both]
//                            [--program PATH] --db FILE
// Prints one line per start and the medians of each kind, in seconds.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t PAINTED_COLOURS = 16;
// A start that shows nothing within this long counts as failed.
constexpr auto GIVE_UP = std::chrono::seconds(60);

// What lies beside the file when the program starts.
enum class Start { Clean, Wal };

struct Options {
  std::string program;
  std::string db;
  int runs = 5;
  int warmup = 1;
  std::vector<Start> starts{Start::Clean, Start::Wal};
};

struct Run {
  double map = 0;
  double paint = 0;
  double main_cpu = 0;
  double all_cpu = 0;
};

// The main thread's processor time so far (scheduler statistics, in
// nanoseconds), in seconds; 0 when it cannot be read.
double main_thread_cpu(pid_t pid) {
  const std::string path =
      "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat";
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr)
    return 0;
  unsigned long long ns = 0;
  const int read = std::fscanf(file, "%llu", &ns);
  std::fclose(file);
  return read == 1 ? static_cast<double>(ns) / 1e9 : 0;
}

// All threads' user and system time so far, in seconds; 0 when it cannot be
// read.
double process_cpu(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr)
    return 0;
  char line[4096] = {};
  const bool got = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  // The fields after the command's closing parenthesis: state is the 3rd
  // field, user and system time the 14th and 15th.
  const char* rest = got ? std::strrchr(line, ')') : nullptr;
  if (rest == nullptr)
    return 0;
  unsigned long long user = 0;
  unsigned long long system = 0;
  if (std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                  &system) != 2)
    return 0;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The kelvo program beside this probe's build folder, when none is named.
std::string default_program(const char* argv0) {
  std::string self(argv0);
  const auto slash = self.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
  return dir + "/../src/kelvo/ui/kelvo";
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  options.program = default_program(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--db" && has_value) {
      options.db = argv[++i];
    } else if (arg == "--program" && has_value) {
      options.program = argv[++i];
    } else if (arg == "--runs" && has_value) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--warmup" && has_value) {
      options.warmup = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--start" && has_value) {
      const std::string kind = argv[++i];
      if (kind == "clean")
        options.starts = {Start::Clean};
      else if (kind == "wal")
        options.starts = {Start::Wal};
      else if (kind == "both")
        options.starts = {Start::Clean, Start::Wal};
      else
        return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (options.db.empty())
    return std::nullopt;
  return options;
}

bool log_beside(const std::string& db) {
  return access((db + "-wal").c_str(), F_OK) == 0;
}

// Makes the file what the start of `kind` finds: no log beside it (folded
// into the file, as the last connection to close does), or a log with its
// index beside it. False, with why, when it cannot.
bool prepare(const std::string& db, Start kind) {
  if (kind == Start::Wal && log_beside(db))
    return true;
  if (kind == Start::Clean && !log_beside(db))
    return true;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s: %s\n", db.c_str(), sqlite3_errmsg(handle));
    sqlite3_close(handle);
    return false;
  }
  sqlite3_busy_timeout(handle, 5000);
  // A read opens the log and its index; for a log start they stay.
  if (kind == Start::Wal)
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  const char* sql =
      kind == Start::Wal ? "SELECT COUNT(*) FROM sqlite_master" : "PRAGMA wal_checkpoint(TRUNCATE)";
  char* error = nullptr;
  const bool ran = sqlite3_exec(handle, sql, nullptr, nullptr, &error) == SQLITE_OK;
  if (!ran)
    std::fprintf(stderr, "%s: %s\n", sql, error != nullptr ? error : "failed");
  sqlite3_free(error);
  sqlite3_close(handle);
  if (!ran)
    return false;
  if (log_beside(db) != (kind == Start::Wal)) {
    std::fprintf(stderr, "%s: the log beside the file is not as the start needs it\n", db.c_str());
    return false;
  }
  return true;
}

pid_t start_program(const Options& options) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The program's own log stays out of the probe's figures.
    std::freopen("/dev/null", "w", stderr);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    execl(options.program.c_str(), options.program.c_str(), "--db", options.db.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void end_program(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return;
    usleep(10'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

// How many distinct pixel values the window holds now (0 when it cannot be
// read, for example before it is viewable).
std::size_t colours_of(xcb_connection_t* x, xcb_window_t window) {
  const auto geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
  if (geometry == nullptr)
    return 0;
  const std::uint16_t width = geometry->width;
  const std::uint16_t height = geometry->height;
  std::free(geometry);
  const auto image = xcb_get_image_reply(
      x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0U), nullptr);
  if (image == nullptr)
    return 0;
  const std::uint8_t* data = xcb_get_image_data(image);
  const int length = xcb_get_image_data_length(image);
  std::unordered_set<std::uint32_t> seen;
  // 32 bits a pixel on a 24-bit screen; every 7th pixel is plenty to count.
  for (int offset = 0; offset + 4 <= length && seen.size() < PAINTED_COLOURS; offset += 4 * 7) {
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, data + offset, 4);
    seen.insert(pixel & 0xFFFFFFu);
  }
  std::free(image);
  return seen.size();
}

std::optional<Run> measure(xcb_connection_t* x, const Options& options) {
  // Drain what earlier runs left.
  while (xcb_generic_event_t* event = xcb_poll_for_event(x))
    std::free(event);
  const Clock::time_point start = Clock::now();
  const pid_t pid = start_program(options);
  Run run;
  std::optional<xcb_window_t> mapped;
  while (!mapped) {
    if (seconds_since(start) > std::chrono::duration<double>(GIVE_UP).count()) {
      end_program(pid);
      return std::nullopt;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "the program ended before it showed a window\n");
      return std::nullopt;
    }
    xcb_generic_event_t* event = xcb_poll_for_event(x);
    if (event == nullptr) {
      usleep(500);
      continue;
    }
    if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
      const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
      if (!map->override_redirect)
        mapped = map->window;
    }
    std::free(event);
  }
  run.map = seconds_since(start);
  while (colours_of(x, *mapped) < PAINTED_COLOURS) {
    if (seconds_since(start) > std::chrono::duration<double>(GIVE_UP).count()) {
      end_program(pid);
      return std::nullopt;
    }
    usleep(2'000);
  }
  run.paint = seconds_since(start);
  run.main_cpu = main_thread_cpu(pid);
  run.all_cpu = process_cpu(pid);
  end_program(pid);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: %s [--runs N] [--warmup N] [--start clean|wal|both] [--program PATH] "
                 "--db FILE\n"
                 "  (DISPLAY names the X server, e.g. under xvfb-run)\n",
                 argv[0]);
    return 2;
  }
  int screen_number = 0;
  xcb_connection_t* x = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(x)) {
    std::fprintf(stderr, "cannot open the X display\n");
    return 1;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
  for (int i = 0; i < screen_number; ++i)
    xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;
  // Top-level windows are the root's children: their maps are reported here.
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x);

  struct Series {
    std::vector<double> maps;
    std::vector<double> paints;
    std::vector<double> main_cpus;
    std::vector<double> all_cpus;
  };
  const auto label = [](Start kind) { return kind == Start::Clean ? "clean" : "with -wal"; };
  Series series[2];
  for (int i = 0; i < options->warmup + options->runs; ++i) {
    for (const Start kind : options->starts) {
      if (!prepare(options->db, kind)) {
        xcb_disconnect(x);
        return 1;
      }
      const auto run = measure(x, *options);
      if (!run) {
        std::fprintf(stderr, "run %d (%s): no painted window\n", i + 1, label(kind));
        xcb_disconnect(x);
        return 1;
      }
      const bool warmup = i < options->warmup;
      std::printf(
          "%s %d, %s: map %.3f s, paint %.3f s, cpu at paint %.3f s main thread, %.3f s all\n",
          warmup ? "warm-up" : "run", i + 1, label(kind), run->map, run->paint, run->main_cpu,
          run->all_cpu);
      if (!warmup) {
        Series& kept = series[kind == Start::Clean ? 0 : 1];
        kept.maps.push_back(run->map);
        kept.paints.push_back(run->paint);
        kept.main_cpus.push_back(run->main_cpu);
        kept.all_cpus.push_back(run->all_cpu);
      }
    }
  }
  for (const Start kind : options->starts) {
    const Series& kept = series[kind == Start::Clean ? 0 : 1];
    std::printf(
        "median of %d, %s: map %.3f s, paint %.3f s, cpu at paint %.3f s main thread, %.3f s "
        "all\n",
        options->runs, label(kind), median(kept.maps), median(kept.paints), median(kept.main_cpus),
        median(kept.all_cpus));
  }
  // The file is left as a closed program leaves it.
  const bool folded = prepare(options->db, Start::Clean);
  xcb_disconnect(x);
  return folded ? 0 : 1;
}
