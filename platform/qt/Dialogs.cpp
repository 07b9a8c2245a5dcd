/*
 * Runs each dialog as a local object whose exec() blocks until the user answers, then reduces the
 * answer to a bool, an index, a path or a PrintOutcome. selectFile() turns the request's patterns
 * into name filters and a suffix, then loops until the pick passes the directory and extension
 * tests, with showMessage() explaining a refusal. printWidget() settles the target first, then
 * scales the widget to the page and renders it.
 */
#include "platform/qt/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QWidget>

#include <cmath>

namespace rudu::qt {

void showMessage(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

bool askConfirm(QWidget* parent, const QString& title, const QString& question) {
  QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No,
                  parent);
  box.setDefaultButton(QMessageBox::No);
  box.setWindowModality(Qt::ApplicationModal);
  // Esc lands on No as well, so only an explicit Yes gives true.
  return box.exec() == QMessageBox::Yes;
}

bool askText(QWidget* parent, const QString& title, const QString& question, int maxLength,
             QString& text) {
  QInputDialog box(parent);
  box.setObjectName(QStringLiteral("textPopup"));
  box.setWindowTitle(title);
  box.setLabelText(question);
  box.setInputMode(QInputDialog::TextInput);
  box.setWindowModality(Qt::ApplicationModal);
  // The dialog makes its own input field, so it has to be looked up, and only after text mode is
  // set. left() below keeps the limit even if no field is found; on cancel, text stays untouched.
  if (auto* line = box.findChild<QLineEdit*>()) line->setMaxLength(maxLength);
  if (box.exec() != QDialog::Accepted) return false;
  text = box.textValue().left(maxLength);
  return true;
}

int askChoice(QWidget* parent, const QString& title, const QString& text, const QStringList& labels,
              int defaultIndex, int cancelIndex) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
  box.setObjectName(QStringLiteral("choicePopup"));
  QList<QPushButton*> buttons;
  for (int i = 0; i < labels.size(); i++) {
    // The label as it reads: an '&' in it is text, not a mnemonic.
    QString label = labels[i];
    // "Save & Exit" becomes "Save && Exit", which the button shows with a single '&'.
    label.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QPushButton* button = box.addButton(label, QMessageBox::ActionRole);
    button->setObjectName(QStringLiteral("choice%1").arg(i));
    buttons << button;
  }
  if (defaultIndex >= 0 && defaultIndex < buttons.size())
    box.setDefaultButton(buttons[defaultIndex]);
  // Esc and the close box press this one.
  if (cancelIndex >= 0 && cancelIndex < buttons.size()) box.setEscapeButton(buttons[cancelIndex]);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  // indexOf() gives -1 when no button of the list was clicked; that case counts as cancelIndex,
  // which is returned even if it lies outside the list.
  const int chosen = static_cast<int>(buttons.indexOf(box.clickedButton()));
  return chosen >= 0 ? chosen : cancelIndex;
}

namespace {

QStringList patternsOf(const QString& list) {
  QStringList out;
  static const QRegularExpression separators(QStringLiteral("[;,]"));
  for (const QString& p : list.split(separators, Qt::SkipEmptyParts)) out << p.trimmed();
  return out;
}

bool isPattern(const QString& spec) {
  return spec.contains('*') || spec.contains('?');
}

// ".cal" from "*.cal"; empty when the pattern names no single extension.
QString extensionOf(const QString& pattern) {
  // A second wildcard, as in "*.tar.*", leaves no fixed ending to test or append. The result keeps
  // its dot: "*.tar.gz" gives ".tar.gz".
  if (!pattern.startsWith("*.") || pattern.indexOf('*', 2) >= 0 || pattern.contains('?')) return {};
  return pattern.mid(1);
}

}  // namespace

QString selectFile(QWidget* parent, const FileRequest& request) {
  const QString directory = request.directory.isEmpty() ? QDir::currentPath() : request.directory;
  QFileDialog dialog(parent, request.title, directory);
  // Qt's own dialog looks and behaves the same on every desktop and under a virtual display.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!request.allowMakeDirectory) dialog.setOption(QFileDialog::ReadOnly);

  QStringList patterns = patternsOf(request.typeList);
  QString firstPattern = isPattern(request.defaultSpec) ? request.defaultSpec : QString();
  // A pattern in defaultSpec governs the extension even when typeList lacks it: "*.cal" with
  // "*.txt" gives the filters "*.cal", "*.txt". If defaultSpec is a plain name, the first listed
  // pattern governs instead.
  if (!firstPattern.isEmpty() && !patterns.contains(firstPattern)) patterns.prepend(firstPattern);
  if (firstPattern.isEmpty() && !patterns.isEmpty()) firstPattern = patterns.front();
  QStringList filters;
  for (const QString& p : patterns) filters << QStringLiteral("%1 (%1)").arg(p);
  if (!request.restrictExtension) filters << QStringLiteral("All files (*)");
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.front());
  const QString extension = extensionOf(firstPattern);
  if (request.save && !extension.isEmpty()) dialog.setDefaultSuffix(extension.mid(1));
  if (!request.defaultSpec.isEmpty() && !isPattern(request.defaultSpec))
    dialog.selectFile(request.defaultSpec);

  // Canonical paths have links and ".." resolved, so two spellings of one directory compare equal.
  // A file in a subfolder still fails the test below.
  const QString home = QFileInfo(directory).canonicalFilePath();
  for (;;) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString path = dialog.selectedFiles().front();
    const QFileInfo info(path);
    if (request.restrictDirectory && QFileInfo(info.absolutePath()).canonicalFilePath() != home) {
      showMessage(
          &dialog, request.title,
          QStringLiteral("Please choose a file in %1.").arg(QDir::toNativeSeparators(directory)));
      continue;
    }
    // The test is skipped when the first pattern yields no extension, such as "run?.cal". Case is
    // ignored, so "RUN.CAL" passes for ".cal".
    if (request.restrictExtension && !extension.isEmpty() &&
        !info.fileName().endsWith(extension, Qt::CaseInsensitive)) {
      showMessage(&dialog, request.title,
                  QStringLiteral("Please choose a %1 file.").arg(extension));
      continue;
    }
    return info.absoluteFilePath();
  }
}

namespace {

// Why a printer would not start, as far as Qt tells.
QString whyNotPrinted(const QPrinter& printer) {
  // Output to a file is tested first, so a failed PDF is reported as a write problem and not as a
  // missing printer.
  if (!printer.outputFileName().isEmpty())
    return QStringLiteral("%1 could not be written.")
        .arg(QDir::toNativeSeparators(printer.outputFileName()));
  if (printer.printerName().isEmpty()) return QStringLiteral("No printer is set up.");
  if (!printer.isValid())
    return QStringLiteral("The printer %1 cannot be used.").arg(printer.printerName());
  return QStringLiteral("The printer %1 did not take the page.").arg(printer.printerName());
}

}  // namespace

PrintOutcome printWidget(QWidget* widget, const QString& outputPdf, bool interactive,
                         bool fitPage) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(widget->windowTitle());
  // outputPdf wins over interactive. With neither, the job goes to the printer's default settings
  // without asking.
  if (!outputPdf.isEmpty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(outputPdf);
  } else if (interactive) {
    QPrintDialog dialog(&printer, widget);
    dialog.setWindowTitle(QStringLiteral("Print %1").arg(widget->windowTitle()));
    if (dialog.exec() != QDialog::Accepted) return {PrintResult::Cancelled, {}};
  }

  QPainter painter;
  if (!painter.begin(&printer)) return {PrintResult::Failed, whyNotPrinted(printer)};
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  const QSize size = widget->size();
  // Screen pixels to printer pixels at the same physical size.
  const double natural = double(printer.resolution()) / std::max(1, widget->logicalDpiX());
  const double fit =
      std::min(double(page.width()) / size.width(), double(page.height()) / size.height());
  double scale = fit;
  // At 1200 dpi against a 96 dpi screen, natural is 12.5. A 300x300 widget on a 9600x13200 page
  // has fit 32; 32 / 12.5 is 2.56, so it prints at twice its size, scale 25. Below natural the
  // floor would be 0, so the widget is shrunk to fit instead.
  if (!fitPage) scale = fit >= natural ? natural * std::floor(fit / natural) : fit;
  // Translating before scaling keeps the offset in printer pixels: centred across, at the top of
  // the printable area.
  painter.translate((page.width() - size.width() * scale) / 2, 0);
  painter.scale(scale, scale);
  widget->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  // Ended by hand, not by the destructor, so that a failure while finishing the job is still
  // reported.
  if (!painter.end()) return {PrintResult::Failed, whyNotPrinted(printer)};
  return {};
}

}  // namespace rudu::qt
