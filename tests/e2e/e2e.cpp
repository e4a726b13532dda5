#include "e2e.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

namespace e2e {

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

Outcome shell(const std::string& script) {
  char folder[] = "/tmp/mirstat-e2e-XXXXXX";
  if (mkdtemp(folder) == nullptr) return Outcome();
  const std::string dir = folder;
  const std::string command = "cd '" + dir + "' && BIN='" + MIRSTAT_BINARY + "' FIX='" + MIRSTAT_FIXTURES +
                              "' EXPORT='" + MIRSTAT_EXPORT_BINARY + "' CHECK='" + MIRSTAT_CHECK_BINARY +
                              "' && export BIN FIX EXPORT CHECK && {\n" + script + "\n}";
  int raw = std::system(command.c_str());
  Outcome run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  run.out = readFile(dir + "/out");
  run.err = readFile(dir + "/err");
  int removed = std::system(("chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'").c_str());
  (void)removed;
  return run;
}

void expectOutcome(const Outcome& run, int status, const std::string& out, const std::string& err) {
  EXPECT_EQ(status, run.status);
  EXPECT_EQ(out, run.out);
  EXPECT_EQ(err, run.err);
}

}  // namespace e2e
