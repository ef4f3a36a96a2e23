// The other process of the tests that share one store between processes: opens the store in
// the directory given, adds an item of the service given (when one is), prints how many items
// the group "group.a" sees, and closes the store, as a program that ends does.
#include <cstdio>

#include "Outside/Vaultring/Vaultring.h"

using namespace outside::vaultring;

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    auto store = Vaultring::open({argv[1], true});
    if (!store) return 3;
    const CallerIdentity caller{"test peer", {"group.a"}};
    if (argc == 3) {
        VaultringItem item;
        item.service = argv[2];
        item.account = "a";
        item.data = outside::crypto::SecureBytes{'p'};
        if (!(*store)->add(caller, item)) return 4;
    }
    auto found = (*store)->find(caller, {});
    if (!found) return 5;
    (*store).reset();
    std::printf("%zu\n", found->size());
    return 0;
}
