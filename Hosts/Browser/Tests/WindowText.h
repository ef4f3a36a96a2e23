// What a person reads in a window of the browser host's tests: a picture of the window, read
// by OCR (tesseract), and whether a word is read in it. Main thread (Qt) only.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QPixmap>
#include <QScreen>
#include <QImage>
#include <QWidget>
#include <QWindow>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Outside/Imaging/TextRecognizer.h"

namespace lumora::browser::testing {

// Before the QApplication is made: windows drawn at twice the size, which OCR reads reliably
// (unless the environment chose a scale), and one OCR thread.
inline void drawWindowsForOCR() {
    if (!std::getenv("QT_SCALE_FACTOR")) ::setenv("QT_SCALE_FACTOR", "2", 1);
    ::setenv("OMP_THREAD_LIMIT", "1", 0);
}

// The text OCR reads from a PNG picture, one line of text a line.
inline std::string readPicture(const outside::Data& png) {
    auto recognizer = outside::imaging::TextRecognizer::shared();
    EXPECT_TRUE(recognizer->isAvailable()) << "no OCR program (tesseract)";
    auto lines = recognizer->recognize(png, outside::imaging::TextRecognitionLevel::Accurate);
    EXPECT_TRUE(lines.ok()) << (lines ? "" : lines.error().debugDescription());
    std::string text;
    if (lines)
        for (const auto& line : *lines)
            if (!line.topCandidates.empty()) text += line.topCandidates.front() + "\n";
    return text;
}

// A window's picture as the X server shows it, taken once the window is shown and holds more
// than one colour (a window just mapped is blank until it is drawn, later on a loaded machine),
// 10 s at most.
inline QPixmap windowPicture(QWidget& window) {
    QPixmap picture;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        const bool exposed = window.windowHandle() && window.windowHandle()->isExposed();
        if (exposed) {
            picture = window.screen()->grabWindow(window.winId());
            const QImage image = picture.toImage();
            bool drawn = false;
            for (int y = 0; y < image.height() && !drawn; y += 4)
                for (int x = 0; x < image.width() && !drawn; x += 4) drawn = image.pixel(x, y) != image.pixel(0, 0);
            if (drawn) break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << (exposed ? "the window stayed blank" : "the X server never showed the window");
            if (!exposed) picture = window.screen()->grabWindow(window.winId());
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return picture;
}

// The text OCR reads from a window's picture (windowPicture), which is saved in the file the
// environment variable `keepIn` names, when there is one and it names a file, for a person to
// look at. OCR reads the left `readWidth` of it (the picker's text column: the rows' symbol
// buttons at the right edge otherwise run into the user names on their lines), from `readLeft`
// of it on (a column of row icons before texts that all begin alike is otherwise read as a
// column of text of its own).
inline std::string readWindow(QWidget& window, const char* keepIn, double readWidth = 1.0, double readLeft = 0.0) {
    const QPixmap picture = windowPicture(window);
    if (const char* path = keepIn ? std::getenv(keepIn) : nullptr) {
        EXPECT_TRUE(picture.save(QString::fromStdString(path)));
    }
    const int left = static_cast<int>(picture.width() * readLeft);
    const QPixmap read = picture.copy(left, 0, static_cast<int>(picture.width() * readWidth) - left, picture.height());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(read.save(&buffer, "PNG"));
    return readPicture(outside::Data(png.begin(), png.end()));
}

// Whether `word` is read in `text` as a word of its own (not inside a longer word).
inline bool readsWord(const std::string& text, const std::string& word) {
    auto isWordCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool startsWord = at == 0 || !isWordCharacter(text[at - 1]);
        const bool endsWord = at + word.size() == text.size() || !isWordCharacter(text[at + word.size()]);
        if (startsWord && endsWord) return true;
    }
    return false;
}

// The main function of a test program whose windows OCR reads: Qt set up for it, then the tests.
inline int runWindowTestsReadByOCR(int argc, char** argv) {
    drawWindowsForOCR();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace lumora::browser::testing
