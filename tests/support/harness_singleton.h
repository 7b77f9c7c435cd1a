#pragma once

#include <QJSEngine>

class QQmlEngine;

// An object the test harness owns that the test's QML reaches as a singleton of the test's QML module.
// The harness provides it before the first test file loads; every engine of the run (one per file) gets
// that same object and leaves it to the harness. The module names it with a foreign declaration:
//
//     struct LogFixtureSingleton {
//         Q_GADGET
//         QML_FOREIGN(LogFixture)
//         QML_NAMED_ELEMENT(LogFixture)
//         QML_SINGLETON
//     public:
//         static LogFixture* create(QQmlEngine*, QJSEngine*) { return HarnessSingleton<LogFixture>::get(); }
//     };
//
// (QML would construct a default-constructible class itself instead of asking the class for its instance.)
template <typename T> class HarnessSingleton {
public:
    static void provide(T* object) { s_object = object; }

    static T* get() {
        Q_ASSERT_X(s_object, "HarnessSingleton", "the harness provides the object before QML uses it");
        QJSEngine::setObjectOwnership(s_object, QJSEngine::CppOwnership);
        return s_object;
    }

private:
    inline static T* s_object = nullptr;
};
