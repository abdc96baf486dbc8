#pragma once

#include <QLabel>

namespace qvzip {

// A one-line status label that never makes its window grow: a text wider than the
// label ends in "..." where it is cut, and the whole text is its tooltip. text() is
// always the whole text.
class StatusLabel : public QLabel {
public:
    explicit StatusLabel(QWidget *parent = nullptr);

    void setStatus(const QString &text);
    // Whether the text is cut where it is shown.
    bool isCut() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace qvzip
