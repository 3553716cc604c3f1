#pragma once

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QRadioButton;

// A captioned group of radio buttons in one column whose selection is an index.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent);

    int ItemIndex() const { return itemIndex_; }
    // The selected radio button follows the value.
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
    int Count() const { return static_cast<int>(buttons_.size()); }
    // One column, the items spread evenly below the caption.
    void LayoutItems();

signals:
    void ItemIndexChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<QRadioButton*> buttons_;
    int itemIndex_ = -1;
};
