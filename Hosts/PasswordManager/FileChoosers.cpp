#include "Hosts/PasswordManager/FileChoosers.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

namespace outside::passwordmanager {

namespace {

// Shows the dialog without a nested event loop (the main queue keeps running while the user
// chooses) and answers once it closes, from the main queue rather than from inside the
// dialog's own signal.
void ask(QFileDialog* dialog, FileChoosers::Answer chosen) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setNameFilters({QString::fromStdString(KRTLookUpLocalizedString("CSV Files")) + " (*.csv)",
                            QString::fromStdString(KRTLookUpLocalizedString("All Files")) + " (*)"});
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
        std::optional<std::filesystem::path> path;
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.front().isEmpty()) {
            path = std::filesystem::path(QFile::encodeName(files.front()).toStdString());
        }
        dispatch::Queue::main()->async([chosen, path] { chosen(path); });
    });
    dialog->open();
}

}  // namespace

FileChoosers FileChoosers::dialogs() {
    FileChoosers choosers;
    choosers.open = [](QWidget* window, Answer chosen) {
        auto* dialog = new QFileDialog(window, QString::fromStdString(KRTLookUpLocalizedString("Choose a File to Import")));
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        ask(dialog, std::move(chosen));
    };
    choosers.save = [](QWidget* window, const std::string& suggestedName, Answer chosen) {
        auto* dialog = new QFileDialog(window, QString::fromStdString(KRTLookUpLocalizedString("Export Vorerodid")));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix("csv");
        dialog->selectFile(QString::fromStdString(suggestedName));
        ask(dialog, std::move(chosen));
    };
    return choosers;
}

}  // namespace outside::passwordmanager
