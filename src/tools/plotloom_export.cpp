// plotloom-export: writes a novel's manuscript, its story notes or its synopsis, from the command
// line.
//   plotloom-export [--standard-manuscript] --format FORMAT PROJECT_DIR OUTPUT
//   plotloom-export --story-notes|--synopsis --format odt|md PROJECT_DIR OUTPUT
//   plotloom-export --preset NAME PROJECT_DIR OUTPUT
// Exits 0 with the file written (and a line on standard error when the novel's details file
// could not be read), or 1 with a one-line reason on standard error and nothing left at OUTPUT;
// 2 for a command line it does not understand (a preset the novel does not have too).
#include "core/gio.hpp"
#include "services/export_presets_service.hpp"
#include "services/export_service.hpp"
#include "services/novel_details_service.hpp"
#include "services/project_service.hpp"
#include "services/story_notes_service.hpp"

#include <glib.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace plotloom;

namespace {

constexpr const char* kUsage =
    "usage: plotloom-export [--standard-manuscript] [--comments-as-footnotes] --format "
    "odt|epub|md|txt|docx|pdf\n"
    "                       PROJECT_DIR OUTPUT\n"
    "       plotloom-export --story-notes|--synopsis --format odt|md PROJECT_DIR OUTPUT\n"
    "       plotloom-export --preset NAME PROJECT_DIR OUTPUT\n";

// A command line that names what the novel does not have.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The options of the preset of that name; none there is a misuse, as an unknown option is.
Task<ExportOptions> presetNamed(std::string folder, std::string name) {
  auto reading = ExportPresetsService::read(folder);
  const ExportPresets presets = co_await reading;
  if (const ExportPreset* preset = presets.named(name)) co_return preset->options;
  std::string known;
  for (const auto& each : presets.presets) known += (known.empty() ? "\"" : ", \"") + each.name + "\"";
  throw UsageError("the novel has no preset \"" + name + "\" (" +
                   (known.empty() ? std::string("it has none") : "its presets: " + known) + ")");
}

Task<void> run(std::string folder, std::string output, ExportOptions options,
               std::optional<std::string> preset) {
  if (!g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) throw ExportError("No folder \"" + folder + "\"");
  ProjectService store;
  auto opening = store.openProject(folder);
  auto project = co_await opening;
  if (!project) throw ExportError("No novel in \"" + folder + "\": it has no " + std::string(ProjectService::kManifestName) + " file");
  // The author's name for the title page; a damaged details file only leaves it out.
  NovelDetails details;
  try {
    auto reading = NovelDetailsService::read(folder);
    details = co_await reading;
  } catch (const std::exception& e) {
    std::string reason = e.what();
    reason = reason.substr(0, reason.find('\n'));
    std::fprintf(stderr, "plotloom-export: %s; exported without the author\n", reason.c_str());
  }
  if (preset) {
    auto choosing = presetNamed(folder, *preset);
    options = co_await choosing;
  }
  if (options.content == ExportContent::kStoryNotes) {
    // Notes that cannot be read are not exported as none.
    auto reading = StoryNotesService::read(folder);
    auto notes = co_await reading;
    auto exporting =
        ExportService::exportManuscript(Manuscript::ofStoryNotes(project->title, notes, details), output, options);
    co_await exporting;
    co_return;
  }
  auto exporting = ExportService::exportManuscript(options.content == ExportContent::kSynopsis
                                                       ? Manuscript::ofSynopsis(*project, details)
                                                       : Manuscript::of(*project, details),
                                                   output, options);
  co_await exporting;
}

// The exit status: 0 once written, 1 with the reason on one line, 2 for a preset not there.
int exportWith(const std::string& folder, const std::string& output, const ExportOptions& options,
               const std::optional<std::string>& preset) {
  try {
    runUntilDone(run(folder, output, options, preset));
  } catch (const std::exception& e) {
    // One line: the reason, without the trace some errors carry.
    std::string reason = e.what();
    reason = reason.substr(0, reason.find('\n'));
    std::fprintf(stderr, "plotloom-export: %s\n", reason.c_str());
    return dynamic_cast<const UsageError*>(&e) ? 2 : 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ExportOptions options;
  std::optional<std::string> format;
  std::optional<std::string> preset;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--format" && i + 1 < argc) {
      format = argv[++i];
    } else if (argument.rfind("--format=", 0) == 0) {
      format = argument.substr(9);
    } else if (argument == "--preset" && i + 1 < argc) {
      preset = argv[++i];
    } else if (argument.rfind("--preset=", 0) == 0) {
      preset = argument.substr(9);
    } else if (argument == "--standard-manuscript") {
      options.standardManuscript = true;
    } else if (argument == "--comments-as-footnotes") {
      options.commentsAsFootnotes = true;
    } else if (argument == "--story-notes" || argument == "--synopsis") {
      // One of them, once: the last would silently win.
      if (options.content != ExportContent::kManuscript) {
        std::fputs(kUsage, stderr);
        return 2;
      }
      options.content = argument == "--synopsis" ? ExportContent::kSynopsis : ExportContent::kStoryNotes;
    } else if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (argument.rfind("--", 0) == 0) {
      std::fprintf(stderr, "plotloom-export: unknown option %s\n%s", argument.c_str(), kUsage);
      return 2;
    } else {
      positional.push_back(argument);
    }
  }
  const bool document = options.content != ExportContent::kManuscript;
  // A preset says everything the other options would.
  const bool chosen =
      preset ? !format && !document && !options.standardManuscript && !options.commentsAsFootnotes
             : format.has_value();
  if (!chosen || positional.size() != 2 ||
      (document && (options.standardManuscript || options.commentsAsFootnotes))) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (preset) return exportWith(positional[0], positional[1], options, preset);
  auto named = ExportService::formatNamed(*format);
  if (!named) {
    std::fprintf(stderr, "plotloom-export: unknown format \"%s\" (%s)\n", format->c_str(),
                 document ? "odt or md" : "odt, epub, md, txt, docx or pdf");
    return 1;
  }
  if (!ExportService::offers(options.content, *named)) {
    std::fprintf(stderr, "plotloom-export: the %s exported as odt or md, not \"%s\"\n",
                 options.content == ExportContent::kSynopsis ? "synopsis is" : "story notes are", format->c_str());
    return 1;
  }
  options.format = *named;
  return exportWith(positional[0], positional[1], options, std::nullopt);
}
