/*
 * Window helpers shared by the tool: one font list at 13 pixels for a whole window, and a wrapper
 * that reports a handler's std::exception through Prompts.
 */
#include "FormSupport.h"

#include <QFont>
#include <QWidget>

namespace ui {

void useSuiteFont(QWidget* window) {
    QFont f;
    f.setFamilies(
        {QString::fromUtf8("新細明體"), "PMingLiU", "Noto Sans CJK TC", "Noto Sans CJK SC"});
    f.setPixelSize(13);
    window->setFont(f);
}

void guarded(platform::Prompts* prompts, const std::function<void()>& handler,
             const std::function<std::string(const std::exception&)>& describe) {
    try {
        handler();
    } catch (const std::exception& e) {
        // Without prompts the exception is dropped and the window goes on.
        if (prompts)
            prompts->error(describe ? describe(e) : std::string(e.what()));
    }
}

} // namespace ui
