// The worker thread of a bulk run; one for the whole process, started anew
// for every run.
#pragma once

#include <QString>
#include <QThread>

class quorvel;

class doComment : public QThread {
    Q_OBJECT

public:
    explicit doComment(quorvel& client, QObject* parent = nullptr);

    // The inputs of the next run.
    void setInfo(QString cname, int type, QString content);

signals:
    void finish();

protected:
    void run() override;

private:
    quorvel& client;
    QString cname;
    int type = 1;
    QString content;
};
