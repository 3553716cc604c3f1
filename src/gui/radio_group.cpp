/*
 * Keeps a selected index in step with a column of radio buttons. Clicks and SetItemIndex both
 * reach the toggled handler, which stores the index and emits the change.
 */
#include "gui/radio_group.h"

#include <QFontMetrics>
#include <QRadioButton>
#include <QResizeEvent>

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent)
{
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        buttons_.push_back(button);
        // A switch toggles two buttons, one off and one on; only the one going on reports.
        connect(button, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on && itemIndex_ != i) {
                itemIndex_ = i;
                emit ItemIndexChanged(i);
            }
        });
    }
}

void RadioGroup::SetItemIndex(int index)
{
    if (index < 0 || index >= Count())
        return;
    Button(index)->setChecked(true);
    itemIndex_ = index;
}

void RadioGroup::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    LayoutItems();
}

void RadioGroup::LayoutItems()
{
    const int top = QFontMetrics(font()).height() + 2;
    const int left = 8;
    // At height 65 with font height 13 and two items, top is 15 and rowHeight 23; without items it
    // divides by 1.
    const int rowHeight = (height() - top - 4) / (Count() > 0 ? Count() : 1);
    for (int i = 0; i < Count(); ++i) {
        QRadioButton* button = Button(i);
        const int h = button->sizeHint().height();
        button->setGeometry(left, top + i * rowHeight + (rowHeight - h) / 2, width() - left - 4, h);
    }
}
