// Navigator: how screens move between the named routes of the application.
#pragma once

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
  // Closes the top screen, back to the one below.
  virtual void pop() = 0;
};

}  // namespace plotloom
