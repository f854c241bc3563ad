#include "ui/MenuAccessible.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace kalmira {

namespace {

QString withoutMnemonic(QString text)
{
    // "&&" is a literal ampersand; a single one marks the accelerator.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

class CheckMenuItem final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit CheckMenuItem(QAction* action) : action_(action) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    bool isValid() const override { return !action_.isNull() && owner() != nullptr; }
    QObject* object() const override { return action_; }
    QWindow* window() const override
    {
        QWidget* menu = owner();
        return menu != nullptr ? menu->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(owner()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QRect rect() const override
    {
        QMenu* menu = owner();
        if (menu == nullptr || action_.isNull())
            return {};
        const QRect local = menu->actionGeometry(action_);
        return QRect(menu->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return QAccessible::CheckBox; }

    QString text(QAccessible::Text which) const override
    {
        if (action_.isNull())
            return {};
        switch (which) {
        case QAccessible::Name: return withoutMnemonic(action_->text());
        case QAccessible::Accelerator: return action_->shortcut().toString(QKeySequence::NativeText);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (action_.isNull())
            return s;
        QMenu* menu = owner();
        s.focusable = true;
        s.checkable = true;
        s.checked = action_->isChecked();
        s.disabled = !action_->isEnabled();
        s.invisible = !action_->isVisible() || menu == nullptr || !menu->isVisible();
        s.focused = menu != nullptr && menu->activeAction() == action_;
        return s;
    }

    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& name) override
    {
        if (name == toggleAction() && !action_.isNull() && action_->isEnabled())
            action_->trigger();
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name != toggleAction() || action_.isNull() || action_->shortcut().isEmpty())
            return {};
        return {action_->shortcut().toString(QKeySequence::NativeText)};
    }

private:
    QMenu* owner() const
    {
        if (action_.isNull())
            return nullptr;
        for (QObject* o : action_->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(o))
                return menu;
        return nullptr;
    }

    QPointer<QAction> action_;
};

QAccessibleInterface* checkItemFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QAction"))
        return nullptr;
    auto* action = qobject_cast<QAction*>(object);
    if (action == nullptr || !action->isCheckable() || action->menu() != nullptr)
        return nullptr;
    return new CheckMenuItem(action);
}

} // namespace

void installMenuAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&checkItemFactory);
}

} // namespace kalmira
