#pragma once

#include <QObject>
#include <QTimer>

// The Manual tab's repeating read-back tick. The tab owns one and sets its interval; tests give
// it one driven by a test clock, so the refresh is checked without waiting in real time.
class ReadBackTimer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

Q_SIGNALS:
    // Once per interval while active.
    void timeout();
};

// The product's tick: a repeating Qt timer, stopped until started.
class QtReadBackTimer final : public ReadBackTimer {
    Q_OBJECT

public:
    explicit QtReadBackTimer(QObject* parent = nullptr);

    void setInterval(int ms) override { timer_.setInterval(ms); }
    int interval() const override { return timer_.interval(); }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    bool isSingleShot() const { return timer_.isSingleShot(); }

private:
    QTimer timer_;
};
