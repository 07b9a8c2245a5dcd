#include "platform/qt/HelpWindow.h"

#include <QAction>
#include <QKeySequence>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace rudu::qt {

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("helpWindow"));
  setWindowTitle(QStringLiteral("Strandline RUDU Help"));
  auto layout = std::make_unique<QVBoxLayout>();
  layout->setContentsMargins(0, 0, 0, 0);
  auto browser = std::make_unique<QTextBrowser>();
  browser_ = browser.get();
  browser_->setOpenExternalLinks(true);
  layout->addWidget(browser.release());
  setLayout(layout.release());
  // Ctrl+W and Esc close it, as they close the program's other secondary windows.
  for (const QKeySequence& key :
       {QKeySequence(QKeySequence::Close), QKeySequence(Qt::Key_Escape)}) {
    auto close = std::make_unique<QAction>(this);
    close->setShortcut(key);
    connect(close.get(), &QAction::triggered, this, &QWidget::close);
    addAction(close.release());  // owned by the window
  }
  resize(860, 720);
}

void HelpWindow::open(const QString& path) {
  browser_->setSource(QUrl::fromLocalFile(path), QTextDocument::MarkdownResource);
  browser_->reload();  // the file may have changed since it was last shown
}

}  // namespace rudu::qt
