/*
 * Fills and empties the process-wide event log for the tests, numbering events on from one add to
 * the next until a clear.
 */
#include "log_fixture.h"

#include <services/log_service.h>

void LogFixture::add(int count, const QString& prefix) {
    for (int i = 0; i < count; ++i)
        LogService::instance().registerEvent(prefix + QString::number(m_next++));
}

void LogFixture::clear() {
    LogService::instance().clear();
    m_next = 0;
}

int LogFixture::count() const {
    return static_cast<int>(LogService::instance().events().size());
}

void LogFixture::useSteppedClock() {
    LogService::instance().setClock([this] { return m_clock += 1000; });
}
