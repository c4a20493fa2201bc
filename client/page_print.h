#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QPrintDialog;
class QPrinter;
class QWebEngineView;
class CPageDialogs;

// window.print() in a page of the shell: the desktop's print dialog (Qt
// Print Support; printing to a PDF file is one of its printers), then the
// page printed to the printer chosen. One print at a time per view; a child
// of the view. The dialog is one of the page's dialogs: it goes when the
// page navigates or the window closes.
class CPagePrint : public QObject {
  Q_OBJECT
 public:
  CPagePrint(QWebEngineView* view, CPageDialogs* dialogs);
  ~CPagePrint() override;

 private:
  void OnPrintRequested();
  void OnFinished(bool ok);

  QPointer<QWebEngineView> m_view;
  std::unique_ptr<QPrinter> m_printer;  // from the dialog until the engine has printed
  QPointer<QPrintDialog> m_dialog;
  QPointer<CPageDialogs> m_dialogs;
};
