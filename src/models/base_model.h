#pragma once

#include <core/change_notifier.h>

// Base of the screens' view models: a change notifier that the screen listens to while it is shown.
class BaseModel : public ChangeNotifier {
    Q_OBJECT
public:
    using ChangeNotifier::ChangeNotifier;
};
