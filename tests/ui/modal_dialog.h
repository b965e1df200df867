#pragma once
// Acting on a modal dialog from inside the exec() that shows it.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

// Runs `act` on the modal dialog of type T as soon as its exec() has shown
// it (from inside that exec's event loop).
template <class T>
void whenShown(std::function<void(T&)> act, int triesLeft = 100)
{
    QTimer::singleShot(0, [act, triesLeft] {
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
            act(*d);
        } else if (triesLeft > 0) {
            whenShown<T>(act, triesLeft - 1);
        } else {
            ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " was shown";
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
        }
    });
}
