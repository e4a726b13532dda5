// Running the built mirstat through the shell for the end-to-end tests.
#ifndef MIRSTAT_TESTS_E2E_E2E_H_
#define MIRSTAT_TESTS_E2E_E2E_H_

#include <string>

namespace e2e {

inline const std::string kBanner = "Mirel Tosser's Statistics v 2.02 lite (mirstat, MIT License)\n\n";
#ifdef MIRSTAT_UTF8_RULE
inline const std::string kRule = [] {
  std::string rule;
  for (int i = 0; i < 65; ++i) rule += "\xE2\x94\x80";
  return rule + "\n";
}();
#else
inline const std::string kRule = std::string(65, '\xC4') + "\n";
#endif
inline const std::string kEchoHeading = " Echo                                    Size                Msgs\n";
inline const std::string kNodeHeading =
    "\n Node                                    Sent                Recd\n";
inline const std::string kZeroTotals = " Total:                                     0                   0\n";
inline const std::string kEmptyReport =
    kEchoHeading + kRule + kRule + kZeroTotals + kNodeHeading + kRule + kRule + kZeroTotals;
inline const std::string kScannedOk = "Scanning log...\nLog scanned Ok.\n";
inline const std::string kReportedOk = "Reporting...\nReported Ok.\n";

struct Outcome {
  int status = -1;  // exit status, or 128 + the signal that ended the shell
  std::string out;  // what the script left in the file "out"
  std::string err;  // and in the file "err"
};

// Runs `script` with /bin/sh in a fresh folder, removed afterwards, where
// $BIN is mirstat, $EXPORT mirstat-export, $CHECK mirstat-check and $FIX the
// fixtures folder.
Outcome shell(const std::string& script);

// Expects the whole outcome, byte for byte.
void expectOutcome(const Outcome& run, int status, const std::string& out, const std::string& err);

}  // namespace e2e

#endif  // MIRSTAT_TESTS_E2E_E2E_H_
