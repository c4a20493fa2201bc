#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QPrintDialog;
class QPrinter;
class QWebEngineView;

// window.print() in a page of the shell: the desktop's print dialog (Qt
// Print Support; printing to a PDF file is one of its printers), then the
// page printed to the printer chosen. One print at a time per view; a child
// of the view.
class CPagePrint : public QObject {
  Q_OBJECT
 public:
  explicit CPagePrint(QWebEngineView* view);
  ~CPagePrint() override;

  // No new dialog from here on (the window closes); one that is open is
  // cancelled.
  void SetClosing();

 private:
  void OnPrintRequested();
  void OnFinished(bool ok);

  QPointer<QWebEngineView> m_view;
  std::unique_ptr<QPrinter> m_printer;  // from the dialog until the engine has printed
  QPointer<QPrintDialog> m_dialog;
  bool m_closing = false;
};
