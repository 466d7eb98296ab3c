// Peak memory of `kvlctl read` against crafted settings pages that stay
// within the body cap: one select block that every select name matches, a
// million tiny input tags, and one huge control-character value. Each page is
// served by a fake device in a process of its own; kvlctl runs as a child of
// this small process, whose peak resident size wait4 reports (a child counts
// the memory of the process it was started from, so that one must stay small).
//
//   kvl_read_memory [KVLCTL]     (default: kvlctl beside this program)
//
// Run it inside a private network namespace, like the tests.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FakeDevice.h"

extern char** environ;

namespace {

using kvl::test::HttpReply;
using kvl::test::TFakeDevice;
using kvl::test::TScriptedReply;

// The body cap of an exchange; the pages fill it but for their markup.
constexpr std::size_t kPageBytes = std::size_t{16} << 20;
constexpr const char* kAddress = "127.0.11.200";

std::string EverySelectNameMatches() {
  std::string head = "<select ";
  for (const char* name :
       {"B486", "B505", "B527", "B528", "B529", "B530", "B531", "B532", "B533", "B534"}) {
    head += std::string("name=") + name + " ";
  }
  head += "><option value=";
  const std::string tail = " selected>a</option></select>";
  return head + std::string(kPageBytes - head.size() - tail.size(), 'x') + tail;
}

std::string MillionTinyInputTags() {
  const std::string tag = "<input name=B0 >";
  std::string page;
  page.reserve(kPageBytes);
  while (page.size() + tag.size() <= kPageBytes) page += tag;
  return page;
}

std::string ControlCharacterValue() {
  const std::string head = "<input type=text name=S800 value=\"";
  const std::string tail = "\">";
  return head + std::string(kPageBytes - head.size() - tail.size(), '\x01') + tail;
}

struct TRun {
  int status = -1;
  long peakKiB = 0;
};

// kvlctl with its output thrown away; standard error is kept for the report.
TRun RunKvlctl(const std::string& kvlctl, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> all = {kvlctl};
  all.insert(all.end(), args.begin(), args.end());
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  TRun run;
  pid_t pid = -1;
  if (posix_spawn(&pid, kvlctl.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      run.peakKiB = usage.ru_maxrss;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// Serves one crafted page (and a status page) until told to stop: reports
// "ready" on `ready`, stops when `stop` is closed. Runs in a forked process.
[[noreturn]] void ServePage(std::string (*makePage)(), int ready, int stop) {
  {
    TFakeDevice device(kAddress, 65480);
    device.Push({TScriptedReply::Send(HttpReply(200, makePage())),
                 TScriptedReply::Send(HttpReply(200, "ID 14"))});
    const char byte = 1;
    if (write(ready, &byte, 1) != 1) _exit(1);
    char ignored = 0;
    while (read(stop, &ignored, 1) > 0) {
    }
  }
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kvlctl =
      argc > 1 ? argv[1] : (std::filesystem::path(argv[0]).parent_path() / "kvlctl").string();
  struct TPage {
    const char* title;
    std::string (*make)();
  };
  const TPage pages[] = {
      {"16 MiB select block matched by every select name", &EverySelectNameMatches},
      {"a million tiny input tags", &MillionTinyInputTags},
      {"16 MiB control-character value", &ControlCharacterValue},
  };
  std::printf("%-52s %-8s %6s %12s\n", "page", "format", "exit", "peak MB");
  std::fflush(stdout);
  for (const TPage& page : pages) {
    for (const bool json : {false, true}) {
      int readyPipe[2];
      int stopPipe[2];
      if (pipe(readyPipe) != 0 || pipe(stopPipe) != 0) return 1;
      const pid_t server = fork();
      if (server < 0) return 1;
      if (server == 0) {
        close(readyPipe[0]);
        close(stopPipe[1]);
        ServePage(page.make, readyPipe[1], stopPipe[0]);
      }
      close(readyPipe[1]);
      close(stopPipe[0]);
      char byte = 0;
      const bool ready = read(readyPipe[0], &byte, 1) == 1;
      TRun run;
      if (ready) {
        std::vector<std::string> args = {"read"};
        if (json) args.push_back("--json");
        args.push_back(kAddress);
        run = RunKvlctl(kvlctl, args);
      }
      close(stopPipe[1]);
      close(readyPipe[0]);
      waitpid(server, nullptr, 0);
      std::printf("%-52s %-8s %6d %12.1f\n", page.title, json ? "json" : "lines", run.status,
                  static_cast<double>(run.peakKiB) / 1024.0);
      std::fflush(stdout);
    }
  }
  return 0;
}
