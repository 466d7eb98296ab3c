// kvlctl: the configurator's command-line tool.

#include <malloc.h>

#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "ApplyCommand.h"
#include "CheckCommand.h"
#include "HistoryCommand.h"
#include "PasswordCommand.h"
#include "Program.h"
#include "ReadCommand.h"
#include "ReportCommand.h"
#include "ScanCommand.h"
#include "ShowCommand.h"
#include "UndoCommand.h"
#include "exchange/HttpExchange.h"

int main(int argc, char** argv) {
  // Buffers of 128 KiB and more (a password file of up to 1 MiB read and
  // rewritten per unit, replies) are mapped and given back whole when freed.
  // Left to itself, the allocator raises this threshold after the first such
  // buffer is freed and keeps the later ones in the arena of each worker
  // thread: `kvlctl password` with 16 jobs and a file of 50,000 entries held
  // 47 MB instead of 20 MB.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  try {
    const kvl::THttpLibrary httpLibrary;
    kvl::cli::TReadCommand read;
    kvl::cli::TShowCommand show;
    kvl::cli::TApplyCommand apply;
    kvl::cli::TScanCommand scan;
    kvl::cli::TPasswordCommand password;
    kvl::cli::TCheckCommand check;
    kvl::cli::TReportCommand report;
    kvl::cli::THistoryCommand history;
    kvl::cli::TUndoCommand undo;
    return kvl::cli::RunKvlctl(
        std::vector<std::string>(argv + 1, argv + argc),
        {&read, &show, &apply, &scan, &password, &check, &report, &history, &undo}, std::cout,
        std::cerr);
  } catch (const std::bad_alloc&) {
    std::fputs("kvlctl: out of memory\n", stderr);
    return 1;
  }
}
