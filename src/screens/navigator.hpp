// Navigator: how screens move between the named routes of the application.
#pragma once

#include "core/task.hpp"
#include "models/project.hpp"

#include <memory>
#include <string>

namespace plotloom {

// The argument a route may carry: the project "/editor" opens, or nothing.
using RouteArgument = std::shared_ptr<NovelProject>;

// Screens reach one another only through route names; the application's route table decides
// what each name shows.
class Navigator {
 public:
  virtual ~Navigator() = default;
  // Replaces the current screen with the route's.
  virtual void replace(const std::string& route, RouteArgument argument = nullptr) = 0;
  // Shows the route's screen on top of the current one.
  virtual void push(const std::string& route, RouteArgument argument = nullptr) = 0;
  // Closes the top screen, back to the one below (once the screen lets it go).
  virtual void pop() = 0;
};

// A screen that may hold changes not kept yet: however it is left (Back, or its window
// closing), it is asked first, and it may ask the writer.
class AsksBeforeLeaving {
 public:
  virtual ~AsksBeforeLeaving() = default;
  // Whether the screen may go now: false keeps it, as it was.
  virtual Task<bool> mayLeave() = 0;
};

}  // namespace plotloom
