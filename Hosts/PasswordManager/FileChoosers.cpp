/*
 * Supplies the set of choosers backed by Qt widgets. The three that pick a path build a dialog
 * with `makeDialog`, set its modes and pass it to `ask`, which connects the signals before opening
 * it and sends the answer through the main queue. Dismissing rejects the open dialogs, so their
 * answers take the same route as a press of Cancel. The outcome alert reports back to nobody.
 */
#include "Hosts/PasswordManager/FileChoosers.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include <memory>

#include "Lockwell/AddAccount/VXSetUpVerificationCodeAlertViewModifier.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

namespace outside::passwordmanager {

namespace {

QFileDialog* makeDialog(QWidget* window, const char* title) {
    auto* dialog = new QFileDialog(window, QString::fromStdString(KRTLookUpLocalizedString(title)));
    // Started from the desktop, the working directory means nothing to the user.
    dialog->setDirectory(QDir::homePath());
    return dialog;
}

// Shows the dialog without a nested event loop (the main queue keeps running while the user
// chooses) and answers once it closes, from the main queue rather than from inside the
// dialog's own signal. A dialog that goes with its window unanswered counts as cancelled, so
// the one who asked always hears back.
void ask(QFileDialog* dialog, FileChoosers::Answer chosen,
         const QString& filter = QString::fromStdString(KRTLookUpLocalizedString("CSV Files")) + " (*.csv)") {
    // The dialog deletes itself after closing, so no caller owns it; `destroyed` therefore follows
    // `finished` in an ordinary run.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setNameFilters({filter, QString::fromStdString(KRTLookUpLocalizedString("All Files")) + " (*)"});
    // The flag is shared because `answer` is copied into two connections. With a plain bool in
    // each copy, a chosen file would be answered twice: its path on `finished`, then nothing on
    // `destroyed`.
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, chosen = std::move(chosen)](std::optional<std::filesystem::path> path) {
        if (*answered) return;
        *answered = true;
        dispatch::Queue::main()->async([chosen, path = std::move(path)] { chosen(path); });
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        std::optional<std::filesystem::path> path;
        const QStringList files = dialog->selectedFiles();
        // The result is checked as well as the list, since a cancelled dialog can still have a
        // file selected.
        if (result == QDialog::Accepted && !files.isEmpty() && !files.front().isEmpty()) {
            // `encodeName` gives the bytes the file system uses for the name, so names beyond
            // ASCII reach the right file.
            path = std::filesystem::path(QFile::encodeName(files.front()).toStdString());
        }
        answer(std::move(path));
    });
    // Captures `answer` but not `dialog`: when `destroyed` is emitted, the file dialog part of the
    // object is already gone and must not be asked for its files.
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    dialog->open();
}

}  // namespace

FileChoosers FileChoosers::dialogs() {
    FileChoosers choosers;
    choosers.open = [](QWidget* window, Answer chosen) {
        QFileDialog* dialog = makeDialog(window, "Choose a File to Import");
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        ask(dialog, std::move(chosen));
    };
    choosers.openImage = [](QWidget* window, Answer chosen) {
        QFileDialog* dialog = makeDialog(window, "Choose a QR Code Image");
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        QStringList patterns;
        // The patterns are joined by spaces inside the parentheses, the form Qt's name filters
        // take: "*.png" and "*.jpg" would give "Images (*.png *.jpg)".
        for (const std::string& pattern : VXSetUpVerificationCodeAlertViewModifier::imageFilePatterns()) patterns << QString::fromStdString(pattern);
        ask(dialog, std::move(chosen), QString::fromStdString(KRTLookUpLocalizedString("Images")) + " (" + patterns.join(' ') + ")");
    };
    choosers.save = [](QWidget* window, const std::string& suggestedName, Answer chosen) {
        QFileDialog* dialog = makeDialog(window, "Export Vorerodid");
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // Added only to a name typed without a suffix: "accounts" becomes "accounts.csv", while
        // "accounts.txt" stays as typed.
        dialog->setDefaultSuffix("csv");
        dialog->selectFile(QString::fromStdString(suggestedName));
        ask(dialog, std::move(chosen));
    };
    choosers.outcome = [](QWidget* window, const std::string& title, const std::string& message) {
        // The title serves as both the window title and the main text, as some platforms show no
        // title on a message box; the message goes below it.
        auto* box = new QMessageBox(QMessageBox::Information, QString::fromStdString(title), QString::fromStdString(title),
                                    QMessageBox::Ok, window);
        box->setObjectName("OutcomeAlert");
        box->setInformativeText(QString::fromStdString(message));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        box->open();
    };
    choosers.dismiss = [](QWidget* window) {
        if (!window) return;
        // `findChildren` returns a list of its own and also looks in nested children. `reject`
        // ends each dialog with a result other than Accepted, so `ask` answers with no path.
        for (QFileDialog* dialog : window->findChildren<QFileDialog*>()) dialog->reject();
    };
    return choosers;
}

}  // namespace outside::passwordmanager
