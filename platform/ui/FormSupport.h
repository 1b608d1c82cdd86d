#pragma once
// What the windows of the tool have in common.

#include <exception>
#include <functional>
#include <string>

#include "platform/Prompts.h"

class QWidget;

namespace ui {

// The suite's window font: 新細明體 13 pixels high, and the CJK fonts of the
// desktop where that one is not installed.
void useSuiteFont(QWidget* window);

// Runs a handler of a window: an exception it lets out is shown by
// prompts->error(), in the words `describe` gives it (its own text when
// empty), and the window goes on.
void guarded(platform::Prompts* prompts, const std::function<void()>& handler,
             const std::function<std::string(const std::exception&)>& describe = {});

} // namespace ui
