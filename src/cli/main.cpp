// kvlctl: the configurator's command-line tool.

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
