// ExamListHeader: the captions of the exam list's columns (patient, birth date, exam date,
// modality, exam number, images), above a list whose rows are drawn in columns, each caption
// over its column as StudyItemListRenderer::columnSpans places it.
#pragma once

#include <QList>
#include <QListView>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace mirelo {

class ExamListHeader : public QWidget {
    Q_OBJECT
public:
    explicit ExamListHeader(QListView *list, QWidget *parent = nullptr);

    // The captions, in column order.
    const QList<QLabel *> &captions() const { return m_captions; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void retranslate();
    void placeCaptions();

    QPointer<QListView> m_list;
    // The list and its viewport, for the comparisons of eventFilter alone.
    const QObject *m_listObject;
    const QObject *m_viewport;
    QList<QLabel *> m_captions;
};

} // namespace mirelo
