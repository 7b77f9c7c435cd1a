/*
 * Checks the ServiceLocator registry with two stub types: lookups give back the registered object
 * itself, a factory waits for the first lookup, and an unregistered type throws. The registry is
 * one instance for the whole process and refers to objects it does not own. Some tests register a
 * local variable, so cleanup must reset the registry before a later test could look up an object
 * that is gone.
 */
#include <core/service_locator.h>

#include <QtTest>

namespace {

struct PreferenceStub {
    int value = 1;
};

struct PrintServiceStub {
    int value = 2;
};

// The static gives the same object at every call, which lets a test compare addresses with what
// the registry returns.
PrintServiceStub& printServiceInstance() {
    static PrintServiceStub service;
    return service;
}

} // namespace

class ServiceLocatorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { ServiceLocator::instance().resetForTesting(); }

    void readySingletonIsTheRegisteredObject() {
        PreferenceStub preferences;
        ServiceLocator::instance().registerSingleton<PreferenceStub>(preferences);
        QVERIFY(ServiceLocator::instance().isRegistered<PreferenceStub>());
        // Addresses are compared because a copy would hold the same value 1 and pass a comparison
        // of values.
        QCOMPARE(&sl<PreferenceStub>(), &preferences);
        QCOMPARE(&sl<PreferenceStub>(), &preferences);
    }

    void lazySingletonRunsItsFactoryOnceOnFirstLookup() {
        int runs = 0;
        // The return type is spelled out because a lambda without it would return a copy of the
        // stub, not a reference.
        ServiceLocator::instance().registerLazySingleton<PrintServiceStub>([&runs]() -> PrintServiceStub& {
            ++runs;
            return printServiceInstance();
        });
        QVERIFY(ServiceLocator::instance().isRegistered<PrintServiceStub>());
        // Neither registering nor asking isRegistered may run the factory.
        QCOMPARE(runs, 0);

        PrintServiceStub& first = sl<PrintServiceStub>();
        PrintServiceStub& second = sl<PrintServiceStub>();
        QCOMPARE(runs, 1);
        QCOMPARE(&first, &second);
        QCOMPARE(&first, &printServiceInstance()); // the registry and the class's own accessor agree
    }

    void typesAreKeptApart() {
        PreferenceStub preferences;
        ServiceLocator::instance().registerSingleton<PreferenceStub>(preferences);
        ServiceLocator::instance().registerLazySingleton<PrintServiceStub>(printServiceInstance);
        QCOMPARE(sl<PreferenceStub>().value, 1);
        QCOMPARE(sl<PrintServiceStub>().value, 2);
    }

    void unregisteredLookupThrows() {
        PreferenceStub preferences;
        // Another type is registered so that the lookup fails for its type and not because the
        // registry is empty.
        ServiceLocator::instance().registerSingleton<PreferenceStub>(preferences);
        QVERIFY(!ServiceLocator::instance().isRegistered<PrintServiceStub>());
        try {
            sl<PrintServiceStub>();
            QFAIL("the lookup of an unregistered type returned");
        } catch (const ServiceNotRegisteredError& error) {
            // The message must name the type that was asked for. Only a part is matched, since the
            // full type name may also carry its namespace.
            QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("PrintServiceStub")),
                     error.what());
        }
    }
};

QTEST_GUILESS_MAIN(ServiceLocatorTest)
#include "tst_service_locator.moc"
