/*
 * Holds one availability value for the whole process behind a mutex; readers get a copy.
 */
#include "Outside/Velloway/TabClustering/KRTTopicGenerator.h"

#include <mutex>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Velloway/TabClustering/KRTClusterManager.h"

namespace topic_generator {

std::mutex& guard() {
    static std::mutex mutex;
    return mutex;
}

outside::lm::Availability& current() {
    static outside::lm::Availability availability = outside::lm::Availability::available();
    return availability;
}

}  // namespace topic_generator

outside::lm::Availability KRTTopicGenerator::availability() {
    std::lock_guard lock(topic_generator::guard());
    return topic_generator::current();
}

void KRTTopicGenerator::setAvailability(outside::lm::Availability availability) {
    {
        std::lock_guard lock(topic_generator::guard());
        if (topic_generator::current() == availability) return;
        topic_generator::current() = std::move(availability);
    }
    // Posted after the lock is released, so an observer can call availability() without
    // deadlocking on the mutex. Setting an equal value returns above and posts nothing.
    outside::NotificationCenter::defaultCenter().post(topicGeneratorAvailabilityDidChange);
}
