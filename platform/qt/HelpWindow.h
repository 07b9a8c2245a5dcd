#pragma once
// The help window: the user's guide (a Markdown file) drawn with its pictures, which are read
// from beside it; links out of the guide open in the desktop's browser. No network is needed.

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace rudu::qt {

class HelpWindow final : public QWidget {
  Q_OBJECT
 public:
  explicit HelpWindow(QWidget* parent = nullptr);

  // Shows the guide at path from its top.
  void open(const QString& path);
  QTextBrowser* browser() const { return browser_; }

 private:
  QTextBrowser* browser_ = nullptr;  // owned by the window
};

}  // namespace rudu::qt
