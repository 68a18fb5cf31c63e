/*
 * Answers accessibility queries about widgets from a table of bindings keyed by the widget's
 * address. Bind fills the table and installs a factory; when Qt wants an interface for a widget,
 * the factory looks the widget up and makes one that holds a copy of its binding and runs the
 * binding's functions at the time of the question. An entry leaves the table when its widget is
 * destroyed. Announce works apart from the table, through a property and two events on the status
 * widget.
 */
#include "ui/accessible_binding.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QSlider>
#include <QVariant>
#include <QWidget>

namespace pelqor::ui {

namespace {

QHash<const QObject*, Binding>& Bindings() {
  static QHash<const QObject*, Binding> bindings;
  return bindings;
}

class BoundAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  BoundAccessible(QWidget* widget, const Binding& binding) : QAccessibleWidget(widget, binding.role), b_(binding) {}

  QString text(QAccessible::Text t) const override {
    const std::function<QString()>* text = t == QAccessible::Name          ? &b_.name
                                           : t == QAccessible::Description ? &b_.description
                                           : t == QAccessible::Value       ? &b_.value
                                                                           : nullptr;
    // A text whose function is unset falls through to the widget's own answer, so a binding may
    // fill in just what it changes.
    if (text && *text) return (*text)();
    return QAccessibleWidget::text(t);
  }

  // The value methods below use the slider unchecked and rely on this test. The cast matters too:
  // the caller gets a void pointer, which must point at the value interface base and not at the
  // start of the object.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface && b_.slider) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QVariant currentValue() const override { return b_.slider->value(); }
  void setCurrentValue(const QVariant& value) override { b_.slider->setValue(value.toInt()); }
  QVariant maximumValue() const override { return b_.slider->maximum(); }
  QVariant minimumValue() const override { return b_.slider->minimum(); }
  QVariant minimumStepSize() const override { return b_.slider->singleStep(); }

 private:
  Binding b_;
};

// Null passes the question on to the factories installed earlier, and so to the toolkit's usual
// interface for an unbound widget.
QAccessibleInterface* BoundFactory(const QString&, QObject* object) {
  const auto found = Bindings().constFind(object);
  if (found == Bindings().constEnd() || !object->isWidgetType()) return nullptr;
  return new BoundAccessible(static_cast<QWidget*>(object), *found);
}

}  // namespace

void Bind(QWidget* widget, Binding binding) {
  QAccessible::installFactory(BoundFactory);  // once; the last installed is asked first
  Bindings().insert(widget, std::move(binding));
  // An interface the toolkit made before (a screen reader may have asked while the window was
  // built) would answer in place of the binding: drop it, so that the next question makes ours.
  if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  QObject::connect(widget, &QObject::destroyed, [widget] { Bindings().remove(widget); });
}

void Announce(QWidget* status, const QString& text) {
  // Stored before the events, so that whoever reads the property in answer to them finds the new
  // text, and stored also while nobody listens.
  status->setProperty("announcement", text);
  if (!QAccessible::isActive()) return;
  QAccessibleEvent named(status, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&named);
  QAccessibleEvent alert(status, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

}  // namespace pelqor::ui
