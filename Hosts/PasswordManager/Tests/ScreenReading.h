// Reading the app's windows back as a person sees them: the text OCR (Debian's tesseract)
// reads in a widget's picture, and whether a word stands in it.
#pragma once

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QProcess>
#include <QStringList>
#include <QImage>
#include <QWidget>

#include <cctype>
#include <functional>
#include <optional>
#include <string>

#include "Outside/Imaging/TextRecognizer.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"

namespace outside::passwordmanager::testing {

// The text OCR reads in `widget` (a window or one pane of it: OCR reads one column of text
// more reliably than panes side by side), with the picture kept as NAME.png where
// LUMORA_UI_SCREENSHOT_DIR says.
inline std::string readWidget(QWidget* widget, const char* name) {
    const QImage shot = widget->grab().toImage();
    outside::ui::qt::testing::keepShot(shot, name);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    shot.save(&buffer, "PNG");
    auto lines = outside::imaging::TextRecognizer::shared()->recognize(outside::Data(png.begin(), png.end()),
                                                                        outside::imaging::TextRecognitionLevel::Accurate);
    std::string text;
    if (lines)
        for (const auto& line : *lines)
            if (!line.topCandidates.empty()) text += line.topCandidates.front() + "\n";
    return text;
}

// A click of the left button near the leading edge of `w` (a list row), as a person selects it.
inline void clickLeadingEdge(QWidget* w) {
    const QPointF at(10, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Runs xdotool with `arguments` on the X server, as a person's mouse and keyboard, while
// `pump` keeps the app taking the server's events; true when it ran to its end.
inline bool xdotool(const QStringList& arguments, const std::function<void()>& pump) {
    QProcess run;
    run.start("xdotool", arguments);
    while (run.state() != QProcess::NotRunning && !run.waitForFinished(5)) pump();
    pump();
    return run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

// A click of the left button in the middle of `w` (or at `at` in it), through xdotool.
inline bool xdotoolClick(QWidget* w, const std::function<void()>& pump, std::optional<QPoint> at = std::nullopt) {
    // The server counts its own pixels; the windows may be drawn at more than one a point.
    const QPoint global = w->mapToGlobal(at.value_or(QPoint(w->width() / 2, w->height() / 2))) * w->devicePixelRatioF();
    return xdotool({"mousemove", QString::number(global.x()), QString::number(global.y()), "click", "1"}, pump);
}

// Whether `word` stands in `text` as a whole word (not inside a longer one).
inline bool readsWord(const std::string& text, const std::string& word) {
    auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool startsAlone = at == 0 || !isWordChar(text[at - 1]);
        const std::size_t end = at + word.size();
        if (startsAlone && (end == text.size() || !isWordChar(text[end]))) return true;
    }
    return false;
}

}  // namespace outside::passwordmanager::testing
