// ProjectService: the only component that touches project files.
#pragma once

#include "core/files.hpp"
#include "core/task.hpp"
#include "models/novel_summary.hpp"
#include "models/page.hpp"
#include "models/project.hpp"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plotloom {

// Lists, opens and creates projects and carries out every change to one. Each changing
// operation updates the records in place, stamps their times and ends with one manifest
// write; it completes once a manifest holding its change is on disk. A handle: copies share one
// store (the order of each chapter's file changes, conflict copies under way, the signal).
class ProjectService {
 public:
  struct State;

  ProjectService();

  static inline constexpr std::string_view kManifestName = ".plotloom";

  // The default projects folder (the documents directory + "/Plotloom"), created if missing.
  static Task<std::string> _defaultProjectsDir();

  // A summary of every readable project in the projects folder (its pages are read past, never
  // kept), most recently changed first. A project whose manifest cannot be read is named on
  // standard error and left out.
  Task<std::vector<std::shared_ptr<NovelSummary>>> listRecentProjects();

  // The project whose manifest is in `path`, or nullptr when there is no manifest. A project
  // opened from a directory other than its recorded `path` takes the directory it was opened
  // from as its `path`, so a copy never writes into the original's files.
  Task<std::shared_ptr<NovelProject>> openProject(std::string path);

  Task<std::shared_ptr<NovelProject>> createProject(std::string title);

  // The novel's title, in its manifest; the folder keeps its name.
  Task<void> retitleProject(std::shared_ptr<NovelProject> project, std::string title);

  Task<std::shared_ptr<Chapter>> createChapter(std::shared_ptr<NovelProject> project,
                                                      std::string title);
  // Chapters made elsewhere (a book brought in), each with its pages, after the last one: every
  // chapter gets a file of its own name, written with its pages before any joins, then the
  // manifest is written once. When a file cannot be written, the files claimed are removed and
  // the project stays as it was.
  Task<void> addChapters(std::shared_ptr<NovelProject> project, std::vector<std::shared_ptr<Chapter>> chapters);
  Task<void> renameChapter(std::shared_ptr<NovelProject> project, std::shared_ptr<Chapter> chapter,
                                  std::string title);
  Task<void> deleteChapter(std::shared_ptr<NovelProject> project, std::shared_ptr<Chapter> chapter);
  Task<void> reorderChapters(std::shared_ptr<NovelProject> project,
                                    std::vector<std::shared_ptr<Chapter>> chapters);

  Task<std::shared_ptr<Page>> createPage(std::shared_ptr<NovelProject> project,
                                                std::shared_ptr<Chapter> chapter, std::string title);
  Task<void> renamePage(std::shared_ptr<NovelProject> project, std::shared_ptr<Chapter> chapter,
                               std::shared_ptr<Page> page, std::string title);
  Task<void> deletePage(std::shared_ptr<NovelProject> project, std::shared_ptr<Chapter> chapter,
                               std::shared_ptr<Page> page);
  Task<void> reorderPages(std::shared_ptr<NovelProject> project, std::shared_ptr<Chapter> chapter,
                                 std::vector<std::shared_ptr<Page>> pages);
  // The page's text, and its formatting as runs whose texts are `content` (left out when it
  // carries no attribute or is made for another text), and its comments when given (else it keeps
  // its own, each range moved into the new text where it falls outside).
  Task<void> savePage(std::shared_ptr<NovelProject> project, std::shared_ptr<Chapter> chapter,
                      std::shared_ptr<Page> page, std::string content,
                      std::vector<DocumentOperation> formatting = {},
                      std::optional<std::vector<PageComment>> comments = std::nullopt);
  // savePage's change of the records alone, for many pages written by one _saveManifest after
  // them: false when the page held that text (and those comments) already (its counts are
  // brought in line).
  static bool setPageText(NovelProject& project, Chapter& chapter, Page& page, std::string content,
                          std::vector<DocumentOperation> formatting = {},
                          std::optional<std::vector<PageComment>> comments = std::nullopt);

  // The page's synopsis, status, point of view and story time, as given.
  Task<void> setPageDetails(std::shared_ptr<NovelProject> project, std::shared_ptr<Chapter> chapter,
                            std::shared_ptr<Page> page, PageDetails details);
  // The novel's status labels (empty: the defaults); a page whose status names none of them loses
  // it.
  Task<void> setStatusLabels(std::shared_ptr<NovelProject> project, std::vector<StatusLabel> labels);
  // The page out of the chapter that holds it and into `to`, at `index` among its pages (past the
  // end: last), the same record with its id, text, formatting and details; both chapters' orders
  // and counts follow. Nothing changes when the page or `to` is no longer in the project.
  Task<void> movePage(std::shared_ptr<NovelProject> project, std::shared_ptr<Page> page,
                      std::shared_ptr<Chapter> to, size_t index);

  // Rewrites the chapter's file from the records: its pages in order with their formatting. Takes
  // its turn with the chapter's renames and its delete; a chapter no longer in the project, or
  // one whose file name names no plain file in the project's folder, writes nothing. The file is
  // replaced atomically (a symbolic link there is replaced, never written through).
  Task<void> writeChapterFile(std::shared_ptr<NovelProject> project, std::shared_ptr<Chapter> chapter);

  // Writes the whole project to its manifest. When the manifest on disk is no longer the
  // version this record was read from or last wrote (another window or program saved the same
  // project meanwhile), nothing is overwritten: the project's merge (setMerge) takes the other
  // version into the records and the write is made again, from the version taken in. Without a
  // merge, or when it cannot take the other version in, the project moves to a copy beside the
  // original (folder "<folder> (conflict copy)", title "<title> (conflict copy)") that holds
  // this record's version and takes every later write, and `signalConflictCopy` tells.
  Task<void> _saveManifest(std::shared_ptr<NovelProject> project);

  // Takes the manifest on disk into the project's records after a write was refused with the
  // version `refused`: true once the records hold it and the project's manifestVersion is the
  // version taken in (or a newer one), false when it cannot be read.
  using Merge = std::function<Task<bool>(std::shared_ptr<FileVersion> refused)>;
  // The project's merge, as long as it is open; an empty one removes it.
  void setMerge(const NovelProject& project, Merge merge);

  // (project now in its copy, the folder of the original it left)
  sigc::signal<void(std::shared_ptr<NovelProject>, std::string)>& signalConflictCopy();
  static inline constexpr std::string_view kConflictCopySuffix = " (conflict copy)";

  // A title made usable as a file name: each of < > " / \ | ? * becomes "_".
  static std::string cleanFileName(std::string_view title);
  // `plain`, then " (counter)" when counter > 0, then `extension`: the names a new novel's
  // folder or chapter's file tries in turn until one is free.
  static std::string withSuffix(const std::string& plain, int counter, std::string_view extension);

  // Whether a chapter's stored file name names a plain file directly in the project directory.
  static bool isPlainFileName(std::string_view fileName);

 private:
  std::shared_ptr<State> _state;
};

}  // namespace plotloom
