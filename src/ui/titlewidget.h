#pragma once

#include <QString>
#include <QWidget>

class Ui_titleWidget;

// The title bar of the frameless windows: the application icon and title on the left, and info,
// minimise and close buttons on the right that only report their clicks through signals. Dragging the
// bar does not move the window.
class titleWidget : public QWidget
{
    Q_OBJECT

public:
    explicit titleWidget(QWidget *parent = nullptr);
    ~titleWidget() override;

    // Loads the title's font and the icon, so that building a bar later finds them ready.
    static void loadLook();

    QString getTitleString();
    // Changes only what the bar shows; getTitleString() keeps returning the stored title.
    void setTitleString(QString text);
    void setMinButtonVisible(bool visible);
    void setCloseButtonVisible(bool visible);
    void setInfoButtonVisible(bool visible);

signals:
    void signal_MinButtonClicked();
    void signal_CloseButtonClicked();
    void signal_InofButtonClicked();

protected slots:
    void slot_MinButtonClicked();
    void slot_CloseButtonClicked();
    void slot_InfoButtonClicked();

private:
    void initUI();

    Ui_titleWidget *ui;
    QString m_titleString;
};
