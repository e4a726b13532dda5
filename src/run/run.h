// The programs and their run control: each main reads as the run's steps
// over the modules, and only they write messages and choose the exit
// status.
//
//   main.cpp          mirstat: one log, the fixed report
//   export_main.cpp   mirstat-export: logs or the history, as data or reports
//   check_main.cpp    mirstat-check: the history judged for a monitoring system
//
// What the mains need beyond the modules is the library mirstat_run, whose
// parts are included here for a caller (a test) that wants them all:
//
//   command_line.h    what the option parsers share
//   export_options.h  mirstat-export's command line
//   check_options.h   mirstat-check's command line
//   output_file.h     the export's output file, the logs opened, and the check
//                     that the output is none of them
//   left_to_exit.h    the tables that the mains leave to the process's exit
#ifndef MIRSTAT_RUN_RUN_H_
#define MIRSTAT_RUN_RUN_H_

#include "run/check_options.h"
#include "run/command_line.h"
#include "run/export_options.h"
#include "run/left_to_exit.h"
#include "run/output_file.h"

#endif  // MIRSTAT_RUN_RUN_H_
