#pragma once

#include <QFrame>
#include <QString>

namespace qvzip {

// The run's file label: a sunken frame with one centred line of plain text whose size
// never depends on the text. A run sets it once per file; a QLabel would ask its
// panel to lay out again each time, which with thousands of small files costs more
// than compressing them. This one only repaints, and shortens a path that does not
// fit with "..." in its middle.
class FileNameLabel : public QFrame {
    Q_OBJECT
public:
    explicit FileNameLabel(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void clear() { setText(QString()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

}  // namespace qvzip
