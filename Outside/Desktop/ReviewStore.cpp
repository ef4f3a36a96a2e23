#include "Outside/Desktop/ReviewStore.h"

namespace outside::desktop {

ReviewStore::~ReviewStore() = default;

std::shared_ptr<ReviewStore> ReviewStore::shared() { return nullptr; }

}  // namespace outside::desktop
