// plotloom-import as a writer or a script runs it: the real program, its exit codes and lines.
#include "services/project_service.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace plotloom {
namespace {

using test::listNames;
using test::TempDir;
using test::writeFile;

// The tests here start the real import program as a child process and judge it by its exit code,
// its two output streams and the folders it leaves behind. runTool does the spawning and packs the
// outcome into a ToolRun, whose code stays -1 unless the child exits normally. The first test
// opens the folder named on the last output line through ProjectService to see what was imported.
// The second runs a table of bad inputs and bad command lines and expects no novel from them.
struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
  // Trailing line ends are removed first, otherwise the last line would be empty: "Left out: 1
  // image\n/p/Harbour\n" gives "/p/Harbour". Empty output gives an empty string.
  std::string lastLine() const {
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  }
};

ToolRun runTool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), PLOTLOOM_IMPORT_TOOL);
  // These pointers lead into the strings of arguments, so they are taken only after the program's
  // path has been inserted, and the vector must not change until the spawn returns. The closing
  // null pointer marks the end of the list.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  ToolRun result;
  // On failure GLib returns no output, so only the error needs freeing and the result keeps its
  // code of -1.
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return result;
  }
  result.out = out;
  result.err = err;
  g_free(out);
  g_free(err);
  // The status is in the form waitpid gives, not the exit code itself: on Linux an exit with 2
  // arrives as 512. A child killed by a signal becomes -1, which no test expects.
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(ImportTool, MakesTheNovelAndPrintsItsFolderLast) {
  TempDir home;
  const std::string projects = home / "projects";
  test::fs::create_directory(projects);
  writeFile(home / "Harbour.md", "# Harbour\n\n## One\n\nSnow ![x](x.png).\n\n### A\n\nFell.\n\n## Two\n\nRain.\n");

  ToolRun made = runTool({home / "Harbour.md", projects});
  EXPECT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(made.lastLine(), projects + "/Harbour");
  EXPECT_NE(made.out.find("Left out: 1 image\n"), std::string::npos) << made.out;
  ProjectService store;
  auto project = runUntilDone(store.openProject(made.lastLine()));
  ASSERT_TRUE(project);
  EXPECT_EQ(project->chapters.size(), 1u);  // "Harbour", by level-1 headings

  // The same file again, with one option joined by "=" and the other followed by its value. The
  // name Harbour is taken by the first run, hence "(1)". With h2 the chapters are One and Two, and
  // the heading "### A" divides One into two pages.
  ToolRun split = runTool({"--chapters=h2", "--pages", "headings", home / "Harbour.md", projects});
  EXPECT_EQ(split.code, 0) << split.err;
  EXPECT_EQ(split.lastLine(), projects + "/Harbour (1)");
  project = runUntilDone(store.openProject(split.lastLine()));
  ASSERT_TRUE(project);
  ASSERT_EQ(project->chapters.size(), 2u);
  EXPECT_EQ(project->chapters[0]->title, "One");
  EXPECT_EQ(project->chapters[0]->pages.size(), 2u);

  // Without a folder, where new novels go.
  ToolRun fallback = runTool({home / "Harbour.md"});
  EXPECT_EQ(fallback.code, 0) << fallback.err;
  const std::string novels = runUntilDone(ProjectService::_defaultProjectsDir());
  // Searching backwards from position 0 can only match at the start, so this tests a prefix. The
  // rest is left open, since the default folder may already hold a novel called Harbour.
  EXPECT_EQ(fallback.lastLine().rfind(novels + "/Harbour", 0), 0u) << fallback.lastLine();
  // The default folder is worked out without regard to home, so the test removes this novel
  // itself.
  test::fs::remove_all(fallback.lastLine());
}

TEST(ImportTool, RefusesWithOneLineAndMakesNothing) {
  TempDir home;
  const std::string projects = home / "projects";
  test::fs::create_directory(projects);
  writeFile(home / "empty.txt", "\n\n");
  writeFile(home / "fake.docx", "not a document");
  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string firstLine;  // of standard error
  };
  // Exit code 1 stands for a file or folder that cannot be used, 2 for a wrong command line.
  const std::vector<Case> cases = {
      {{home / "empty.txt", projects}, 1, "plotloom-import: \u201Cempty.txt\u201D has no text to import."},
      {{home / "fake.docx", projects}, 1, "plotloom-import: \u201Cfake.docx\u201D is not a Word document."},
      {{home / "none.md", projects}, 1, "plotloom-import: \u201Cnone.md\u201D cannot be read: No such file or directory."},
      {{home / "empty.txt", home / "nowhere"}, 1, "plotloom-import: No folder \"" + (home / "nowhere") + "\" to put the novel in."},
      {{}, 2, "usage: plotloom-import [--chapters=h1|h2|page-breaks|chapter-lines] [--pages=scenes|headings|none]"},
      {{"--chapters=h3", home / "empty.txt", projects}, 2,
       "plotloom-import: --chapters takes h1, h2, page-breaks or chapter-lines"},
      {{"--pages=all", home / "empty.txt", projects}, 2, "plotloom-import: --pages takes scenes, headings or none"},
      {{"--frobnicate", home / "empty.txt", projects}, 2, "plotloom-import: unknown option --frobnicate"},
      {{home / "empty.txt", projects, "extra"}, 2,
       "usage: plotloom-import [--chapters=h1|h2|page-breaks|chapter-lines] [--pages=scenes|headings|none]"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.firstLine);
    ToolRun run = runTool(each.arguments);
    EXPECT_EQ(run.code, each.code);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), each.firstLine);
    // Only refusals with code 1 are held to a single line; for code 2 the first line alone is
    // compared.
    if (each.code == 1) EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(listNames(projects), std::vector<std::string>{});
  }
  // Help that was asked for goes to standard output with code 0, whereas the same usage line for
  // missing arguments goes to standard error with code 2.
  ToolRun help = runTool({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("usage: plotloom-import", 0), 0u);
}

}  // namespace
}  // namespace plotloom
