// BaseAccountView: what the three forms of the account panel share. A form
// is idle (its inputs enabled) or waiting for the service (inputs disabled,
// "Waiting for server..." in its status line). While it waits, hiding and
// showing the panel keeps the form as it is; otherwise every show starts
// it afresh (resetForm). The result of a request ends the wait: the form
// is made usable again; a success empties it and reports it, a failure
// shows the result's line and keeps what the user typed, but for what must
// be typed again (keepForRetry).
//
// Threads: GUI thread only; results come in through toGuiThread.
#ifndef HARMOVANTA_QTDESKTOP_PREFERENCES_BASE_ACCOUNT_VIEW_H_
#define HARMOVANTA_QTDESKTOP_PREFERENCES_BASE_ACCOUNT_VIEW_H_

#include <QList>
#include <QString>
#include <QWidget>
#include <string>

class QLabel;
class QShowEvent;

class BaseAccountView : public QWidget {
  Q_OBJECT

 public:
  explicit BaseAccountView(QWidget* parent);

  // Empties the fields and the status line and puts the focus in the
  // first field.
  virtual void resetForm() = 0;

  // The field that gets the focus when the form shows or a result arrives.
  virtual QWidget* firstField() const = 0;

  // After a failed request: empties only what must be typed again and puts
  // the focus where the user goes on. By default the whole form.
  virtual void keepForRetry() { resetForm(); }

  bool resetOnShow() const { return resetOnShow_; }
  bool isWaiting() const { return !resetOnShow_; }
  QString statusText() const;

 Q_SIGNALS:
  // A request is on its way.
  void clicked();

 protected:
  void showEvent(QShowEvent* event) override;

  // Names the form and paints the theme's dark background behind what
  // `selector` picks ("QWidget#<name>": the form itself).
  void setBackground(const QString& objectName, const QString& selector);
  // The status line and the widgets a request disables, set by the form.
  void setStatusLabel(QLabel* label) { status_ = label; }
  void setInputs(const QList<QWidget*>& inputs) { inputs_ = inputs; }
  void showStatus(const QString& text);

  // Disables the inputs, says that the service is asked and emits clicked().
  void beginRequest();
  // Ends the wait for (code, text): enables the inputs; on success resets
  // the form, on failure keeps it for a retry (keepForRetry) and shows the
  // result's line. True for success.
  bool endRequest(int code, const std::string& text);

 private:
  QLabel* status_ = nullptr;
  QList<QWidget*> inputs_;
  bool resetOnShow_ = true;
};

#endif  // HARMOVANTA_QTDESKTOP_PREFERENCES_BASE_ACCOUNT_VIEW_H_
