// The scenery layouts of the first five journeys: the dispatch, the rules'
// edge cases, and one whole instance per model of every journey against
// journey_layout_reference.py; and the shipped models standing where the
// layouts place them.

#include "visuals/worlds/journeys/JourneyInstanceLayout.h"

#include "platform/ResourceLocator.h"
#include "rendering/NewJourneyInstance.h"
#include "rendering/NewJourneyModelLoader.h"
#include "rendering/SourcedMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace velorama;
using namespace velorama::journey;

namespace {

// STATE of journey_layout_reference.py.
NewJourneyMotionState referenceState()
{
    // The numbers in the table below were computed from exactly these values. Changing one here
    // without changing the script and printing the table again breaks the rows that depend on it.
    NewJourneyMotionState s;
    s.seed = 0.37f;
    s.distance = 300.0f;
    s.time = 12.3f;
    s.ambientTime = 20.0f;
    s.bands = {0.4f, 0.3f, 0.2f, 0.5f};
    s.interactions.lanterns[5] = {0.1f, 0.2f, -0.3f, 0.05f};
    // A single swimmer, so the fish rows can only use index 0, and the dispatch test counts one
    // fish.
    s.swimmers = {JourneySwimmer{{1, 2, 3}, {0.3f, 0.2f, 1.1f}, 0.1f, 2.5f, 0.0f}};
    s.whale = JourneySwimmer{{-5, 2, 22}, {1.0f, 0.3f, -0.2f}, 0.2f, 1.3f, 0.0f};
    s.focusAge = 0.1f;
    s.focusSignedStrength = 0.8f;
    s.motionAmplitude = 0.9f;
    s.botanical.displacement[3] = {0.05f, -0.04f, 0.0f, 0.0f};
    s.botanical.displacement[5] = {-0.03f, 0.06f, 0.0f, 0.0f};
    s.accents[0] = {0.5f, 0.9f, 0.0f, 0.0f};
    s.accents[1] = {0.9f, 1.1f, 2.0f, 0.0f};
    return s;
}
// Also an input of the printed table, so it is bound to the script in the same way as the state.
constexpr float referenceProgress = 0.3f;

// Transforms are stored column by column: elements 12, 14 and, between them, 13 are the
// translation. Elements 0 to 2, 4 to 6 and 8 to 10 are the images of the model's x, y and z axes,
// which later tests read directly.
float z(const Instance& i) { return i.transform[14]; }
float x(const Instance& i) { return i.transform[12]; }

TEST(JourneyInstanceLayout, OneInstancePerModelMatchesTheReferenceScript)
{
    // The index is the instance's place in the list for that model, so a layout that yields the
    // same instances in another order fails too.
    struct Row {
        int style;
        const char* model;
        size_t index;
        // Elements 0 to 15 are the transform by columns, 16 to 19 the colour and 20 to 23 the
        // animation, whose first element is the instance's kind.
        std::array<float, 24> values;
    };
    // Printed by journey_layout_reference.py.
    const Row rows[] = {
        {0, "rock", 7, {2.1999897956848145f, 0.0f, -6.6453022956848145f, 0.0f, 0.0f, 27.3984375f, 0.0f, 0.0f, 8.543960571289062f, 0.0f, 2.8285584449768066f, 0.0f, 6.591714859008789f, 1.0f, 10.0f, 1.0f, 0.5f, 1.2000000476837158f, 1.7000000476837158f, 1.0f, 4.0f, 7.0f, 1.0f, 0.0f}},
        {4, "river-bird", 1, {-0.0005788863054476678f, 0.03723951801657677f, -0.8491834998130798f, 0.0f, -0.013202011585235596f, 0.8490810394287109f, 0.03724402189254761f, 0.0f, 0.8498971462249756f, 0.013214703649282455f, 1.5199185554592987e-07f, 0.0f, -27.772727966308594f, 17.352962493896484f, 77.0f, 1.0f, 0.1599999964237213f, 0.18000000715255737f, 0.20000000298023224f, 1.0f, 14.0f, 1.7300000190734863f, 1.0f, 20.0f}},
        {1, "coral-staghorn", 5, {0.49445655941963196f, 0.0f, -3.9848694801330566f, 0.0f, 0.0f, 4.015429496765137f, 0.0f, 0.0f, 3.9848694801330566f, 0.0f, 0.49445655941963196f, 0.0f, 2.5503907203674316f, 0.7440115809440613f, 28.0f, 1.0f, 0.6200000047683716f, 0.28999999165534973f, 0.20999999344348907f, 1.0f, 5.0f, 5.0f, 1.0f, 0.0f}},
        {1, "coral-table", 30, {-3.5992448329925537f, 0.0f, 3.9551055431365967f, 0.0f, 0.0f, 5.34765625f, 0.0f, 0.0f, -3.9551055431365967f, 0.0f, -3.5992448329925537f, 0.0f, -23.00537109375f, 1.0903904438018799f, 80.0f, 1.0f, 0.6499999761581421f, 0.3400000035762787f, 0.11999999731779099f, 1.0f, 5.0f, 30.0f, 1.0f, 0.0f}},
        {1, "fish", 0, {1.2897975444793701f, 0.1327483057975769f, -0.3758990466594696f, 0.0f, -0.19109024107456207f, 1.3230551481246948f, -0.1884399652481079f, 0.0f, 0.34986674785614014f, 0.23324446380138397f, 1.2828446626663208f, 0.0f, 1.0f, 2.0f, 3.0f, 1.0f, 0.800000011920929f, 1.0f, 1.100000023841858f, 1.0f, 1.0f, 2.5f, 1.0f, 0.0f}},
        {1, "rock", 9, {-0.7684178352355957f, 0.0f, -5.950591087341309f, 0.0f, 0.0f, 2.849609375f, 0.0f, 0.0f, 5.950591087341309f, 0.0f, -0.7684178352355957f, 0.0f, 4.416015625f, -0.5f, 47.0f, 1.0f, 0.699999988079071f, 1.100000023841858f, 0.8999999761581421f, 1.0f, 0.0f, 9.0f, 1.0f, 0.0f}},
        {2, "cloth", 1, {-3.597909688949585f, 2.0772545337677f, 0.0f, 0.0f, -1.1500000953674316f, -1.9918582439422607f, 0.0f, 0.0f, 0.0f, 0.0f, 78.0f, 0.0f, 2.6954305171966553f, 6.868623733520508f, 30.0f, 1.0f, 0.8500000238418579f, 0.6000000238418579f, 0.23999999463558197f, 1.0f, 2.0f, 1.0f, 1.0f, 0.0f}},
        {3, "tree", 2, {11.356693267822266f, 0.0f, -9.799261093139648f, 0.0f, 0.0f, 15.0f, 0.0f, 0.0f, 9.799261093139648f, 0.0f, 11.356693267822266f, 0.0f, -16.0f, 6.0f, 91.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 8.0f, 2.0f, 1.0f, 0.0f}},
        {3, "facade", 1, {3.5762786865234375e-07f, 0.0f, 5.999999523162842f, 0.0f, -0.0f, 8.0f, 0.0f, 0.0f, -6.999999523162842f, -0.0f, 4.172325134277344e-07f, 0.0f, 8.0f, 4.0f, 25.0f, 1.0f, 0.6499999761581421f, 0.75f, 1.0f, 1.0f, 0.0f, 47.0f, 1.0f, 0.0f}},
        {3, "rail-lamp", 0, {2.200000047683716f, 0.0f, 0.0f, 0.0f, 0.0f, 2.200000047683716f, 0.0f, 0.0f, 0.0f, 0.0f, 2.200000047683716f, 0.0f, 0.0f, 7.199999809265137f, 23.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 3.0f, 17.0f, 1.0f, 0.0f}},
        {3, "track", 40, {11.0f, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.200000047683716f, 0.0f, 0.0f, 0.07000000029802322f, 2.1999893188476562f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f}},
        {3, "express-lead", 0, {24.0f, 0.0f, 0.0f, 0.0f, 0.0f, 24.0f, 0.0f, 0.0f, 0.0f, 0.0f, 24.0f, 0.0f, 4.599999904632568f, 2.799999952316284f, 32.94612121582031f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 13.0f, 0.0f, 1.0f, 0.0f}},
        {3, "express-coach", 2, {24.149951934814453f, -0.048250794410705566f, -0.0f, 0.0f, 0.048250794410705566f, 24.149951934814453f, 0.0f, 0.0f, 0.0f, -0.0f, 24.149999618530273f, 0.0f, 4.599999904632568f, 2.0986080169677734f, -40.503875732421875f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 13.0f, 2.0f, 1.0f, 0.0f}},
        {4, "tree", 3, {-11.842109680175781f, 0.0f, -10.759391784667969f, 0.0f, 0.0f, 16.0f, 0.0f, 0.0f, 10.759391784667969f, 0.0f, -11.842109680175781f, 0.0f, 10.0f, 6.5f, 52.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 8.0f, 3.0f, 1.0f, 0.0f}},
        {4, "lantern", 5, {1.0567409992218018f, 0.05497708544135094f, -0.30045971274375916f, 0.0f, -0.05288112536072731f, 1.0986253023147583f, 0.015035520307719707f, 0.0f, 0.30083566904067993f, -5.122274271407434e-10f, 1.058063268661499f, 0.0f, -2.0267207622528076f, 0.800000011920929f, 41.05000305175781f, 1.0f, 1.5f, 1.0f, 0.6000000238418579f, 1.0f, 3.0f, 5.0f, 1.0f, 0.0f}},
        {4, "rock", 4, {-0.5837007761001587f, 0.0f, 6.975621700286865f, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, -7.97213888168335f, 0.0f, -0.6670866012573242f, 0.0f, -8.0f, -0.20000000298023224f, 7.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f}},
        {5, "street-lamp", 9, {3.5762786865234375e-07f, 0.0f, -5.999999523162842f, 0.0f, 0.0f, 6.0f, 0.0f, 0.0f, 5.999999523162842f, 0.0f, 3.5762786865234375e-07f, 0.0f, 14.5f, 3.0f, 59.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 3.0f, 9.0f, 1.0f, 0.0f}},
        {5, "facade", 3, {2.980232238769531e-07f, 0.0f, 4.999999523162842f, 0.0f, -0.0f, 5.0f, 0.0f, 0.0f, -4.999999523162842f, -0.0f, 2.980232238769531e-07f, 0.0f, 16.0f, 2.5f, 40.0f, 1.0f, 0.7300000190734863f, 0.9100000262260437f, 0.8899999856948853f, 1.0f, 0.0f, 86.0f, 1.0f, 0.0f}},
        {5, "facade-window", 101, {2.980232238769531e-07f, 0.0f, -4.999999523162842f, 0.0f, 0.0f, 5.0f, 0.0f, 0.0f, 4.999999523162842f, 0.0f, 2.980232238769531e-07f, 0.0f, -6.0f, 12.5f, 150.0f, 1.0f, 1.0f, 0.7900000214576721f, 0.6499999761581421f, 1.0f, 0.0f, 112.0f, 1.0f, 0.0f}},
        {6, "lighthouse-qualified", 0, {16.735994338989258f, 0.0f, -6.626214504241943f, 0.0f, 0.0f, 18.0f, 0.0f, 0.0f, 6.626214504241943f, 0.0f, 16.735994338989258f, 0.0f, 0.0f, 7.800000190734863f, 28.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 6.0f, 0.0f, 1.0f, 0.0f}},
        {6, "rock", 13, {-4.114495277404785f, 0.0f, 5.663119792938232f, 0.0f, 0.0f, 5.0f, 0.0f, 0.0f, -5.663119792938232f, 0.0f, -4.114495277404785f, 0.0f, -6.472136974334717f, -0.6499999761581421f, 23.297719955444336f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 13.0f, 1.0f, 0.0f}},
        {7, "tree", 5, {1.8470871448516846f, 0.0f, -14.88584041595459f, 0.0f, 0.0f, 15.0f, 0.0f, 0.0f, 14.88584041595459f, 0.0f, 1.8470871448516846f, 0.0f, 7.879669666290283f, 6.0f, -5.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 8.0f, 5.0f, 1.0f, 0.0f}},
        {7, "butterfly", 3, {0.880541980266571f, -0.18621701002120972f, -0.1806534379720688f, 0.0f, 0.18241746723651886f, 0.8988825678825378f, -0.037425071001052856f, 0.0f, 0.18448930978775024f, 0.0f, 0.8992387652397156f, 0.0f, 0.7129834294319153f, 2.5375540256500244f, 28.599994659423828f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 7.0f, 0.5189999938011169f, 1.0f, 0.0f}},
        {7, "fern", 6, {-0.7691073417663574f, 0.0f, 2.8997366428375244f, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, -2.8997366428375244f, 0.0f, -0.7691073417663574f, 0.0f, -3.200000047683716f, 0.3499999940395355f, -5.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 8.0f, 6.0f, 1.0f, 0.0f}},
        {8, "chandelier", 4, {2.5999999046325684f, 0.0f, 0.0f, 0.0f, 0.0f, 2.5999999046325684f, 0.0f, 0.0f, 0.0f, 0.0f, 2.5999999046325684f, 0.0f, 0.0f, 6.800000190734863f, 47.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 3.0f, 4.0f, 1.0f, 0.0f}},
        {8, "book-shelf", 17, {5.364417887676609e-08f, 0.0f, -0.8999999165534973f, 0.0f, 0.0f, 0.9752343893051147f, 0.0f, 0.0f, 0.5953905582427979f, 0.0f, 3.548804627939717e-08f, 0.0f, -3.930000066757202f, 4.0f, -5.079999923706055f, 1.0f, 0.958984375f, 0.3994140625f, 0.487213134765625f, 1.0f, 12.0f, 1.5f, 1.0f, 0.0f}},
        {8, "book-variant-5", 40, {5.364417887676609e-08f, 0.0f, 0.8999999165534973f, 0.0f, 0.0f, 0.9114258289337158f, 0.0f, 0.0f, -0.6801561713218689f, 0.0f, 4.05404705361434e-08f, 0.0f, 3.930000066757202f, 2.880000114440918f, -4.769999980926514f, 1.0f, 0.78173828125f, 0.6689453125f, 0.97509765625f, 1.0f, 12.0f, 3.8000001907348633f, 1.0f, 0.0f}},
        {8, "book-variant-10", 0, {5.364417887676609e-08f, 0.0f, -0.8999999165534973f, 0.0f, 0.0f, 0.7706250548362732f, 0.0f, 0.0f, 0.7217187285423279f, 0.0f, 4.301779199522571e-08f, 0.0f, -3.930000066757202f, 0.6399999856948853f, -6.474999904632568f, 1.0f, 0.390625f, 0.4228515625f, 0.35546875f, 1.0f, 12.0f, 0.15000000596046448f, 1.0f, 0.0f}},
        {8, "book-variant-15", 200, {5.364417887676609e-08f, 0.0f, -0.8999999165534973f, 0.0f, 0.0f, 0.8328515887260437f, 0.0f, 0.0f, 0.6500780582427979f, 0.0f, 3.874767529055134e-08f, 0.0f, -6.230000019073486f, 4.0f, 19.920000076293945f, 1.0f, 0.5634765625f, 0.48291015625f, 0.8974609375f, 1.0f, 12.0f, 21.5f, 1.0f, 0.0f}},
        {8, "shelf", 15, {3.5762786865234375e-07f, 0.0f, -5.999999523162842f, 0.0f, 0.0f, 6.0f, 0.0f, 0.0f, 5.999999523162842f, 0.0f, 3.5762786865234375e-07f, 0.0f, 4.5f, 2.799999952316284f, 30.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f}},
        {8, "book", 5, {0.32727035880088806f, -0.03956368938088417f, -0.44025999307632446f, 0.0f, 0.02817445993423462f, 0.5485457181930542f, -0.028351038694381714f, 0.0f, 0.4411352872848511f, -0.005682965740561485f, 0.3284316956996918f, 0.0f, 2.3619019985198975f, 3.299999952316284f, 44.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 9.0f, 5.0f, 1.0f, 0.0f}},
        {8, "page", 3, {-0.3083605468273163f, 0.04465343803167343f, 0.5704559087753296f, 0.0f, -0.08681917190551758f, 0.6368639469146729f, -0.09678184241056442f, 0.0f, -0.5655760765075684f, -0.12210799753665924f, -0.2961645722389221f, 0.0f, -2.2268741130828857f, 4.93593692779541f, 42.39998245239258f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 2.0f, 3.0f, 1.0f, 0.0f}},
        {9, "rock", 7, {3.771411180496216f, 0.0f, -11.391946792602539f, 0.0f, 0.0f, 8.1328125f, 0.0f, 0.0f, 13.290604591369629f, 0.0f, 4.399979591369629f, 0.0f, 12.99609375f, -8.0f, 46.0f, 1.0f, 0.25f, 0.44999998807907104f, 0.5f, 1.0f, 0.0f, 7.0f, 1.0f, 0.0f}},
        {9, "rock", 20, {7.981581211090088f, 0.0f, -0.5425519943237305f, 0.0f, 0.0f, 19.0f, 0.0f, 0.0f, 0.7460089921951294f, 0.0f, 10.974674224853516f, 0.0f, 37.0f, -1.0f, 117.0f, 1.0f, 0.23999999463558197f, 0.41999998688697815f, 0.47999998927116394f, 1.0f, 0.0f, 4.0f, 1.0f, 0.0f}},
        {9, "whale", 0, {-2.3526883125305176f, 1.4336358308792114f, -9.612988471984863f, 0.0f, -2.443211555480957f, 9.485783576965332f, 2.012618064880371f, 0.0f, 9.407207489013672f, 2.8221628665924072f, -1.8814420700073242f, 0.0f, -5.0f, 2.0f, 22.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 10.0f, 1.2999999523162842f, 1.0f, 0.0f}},
        {9, "whale", 2, {6.714676856994629f, 8.149072527885437e-10f, 1.97816002368927f, 0.0f, 0.02364381030201912f, 6.999500274658203f, -0.08025667816400528f, 0.0f, -1.9780186414718628f, 0.08366698026657104f, 6.714197158813477f, 0.0f, 17.786645889282227f, 8.899782180786133f, 83.17173767089844f, 1.0f, 0.44999998807907104f, 0.6499999761581421f, 0.800000011920929f, 1.0f, 10.0f, 2.0999999046325684f, 1.0f, 0.0f}},
        {9, "fish", 0, {0.42993250489234924f, 0.044249434024095535f, -0.12529967725276947f, 0.0f, -0.06369674205780029f, 0.44101837277412415f, -0.06281331926584244f, 0.0f, 0.11662224680185318f, 0.07774814963340759f, 0.42761486768722534f, 0.0f, 1.0f, 2.0f, 3.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 2.5f, 1.0f, 0.0f}},
        {10, "mycelium-strands", 2, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 12.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 27.0f, 0.0f, 1.0f, 0.0f}},
        {10, "mushroom-04", 10, {2.8655524253845215f, 0.0f, 6.9690165519714355f, 0.0f, 0.0f, 7.53515625f, 0.0f, 0.0f, -6.9690165519714355f, 0.0f, 2.8655524253845215f, 0.0f, -11.228639602661133f, -0.07999999821186066f, 80.15625f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 22.0f, 40.0f, 1.0f, 0.0f}},
        {10, "mushroom-01", 9, {-0.3126757740974426f, 0.0f, -1.8535045455791987e-05f, 0.0f, 0.0f, 0.3126757740974426f, 0.0f, 0.0f, 1.8535045455791987e-05f, 0.0f, -0.3126757740974426f, 0.0f, 4.320840835571289f, -0.07999999821186066f, 78.07579040527344f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 22.0f, 37.0f, 1.0f, 0.0f}},
        {10, "mushroom-08", 7, {-1.0180552005767822f, 0.0f, 1.1187113523483276f, 0.0f, 0.0f, 1.512597680091858f, 0.0f, 0.0f, -1.1187113523483276f, 0.0f, -1.0180552005767822f, 0.0f, 12.044260025024414f, -0.07999999821186066f, 75.38047790527344f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 22.0f, 30.0f, 1.0f, 0.0f}},
        {10, "mushroom-02", 33, {0.22382649779319763f, 0.0f, 0.6069227457046509f, 0.0f, 0.0f, 0.6468798518180847f, 0.0f, 0.0f, -0.6069227457046509f, 0.0f, 0.22382649779319763f, 0.0f, -3.6051788330078125f, -0.07999999821186066f, 116.26835632324219f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 22.0f, 135.0f, 1.0f, 0.0f}},
        {10, "rock", 5, {-0.35520321130752563f, 0.0f, 1.764604926109314f, 0.0f, 0.0f, 0.699999988079071f, 0.0f, 0.0f, -1.96067214012146f, 0.0f, -0.3946702480316162f, 0.0f, 8.0f, -0.5f, 52.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f}},
        {11, "armillary", 0, {10.994815826416016f, 0.0f, 0.33767661452293396f, 0.0f, -0.0f, 11.0f, 0.0f, 0.0f, -0.33767661452293396f, -0.0f, 10.994815826416016f, 0.0f, 1.141621708869934f, 0.0f, 15.383783340454102f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 23.0f, 0.0f, 1.0f, 0.0f}},
        {11, "atrium-arch", 9, {-20.0f, 0.0f, 1.748455588312936e-06f, 0.0f, 0.0f, 20.0f, 0.0f, 0.0f, -1.748455588312936e-06f, 0.0f, -20.0f, 0.0f, 14.0f, 0.0f, 23.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f}},
        {11, "atrium-pillar", 7, {3.799999952316284f, 0.0f, 0.0f, 0.0f, 0.0f, 13.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.799999952316284f, 0.0f, 10.0f, 0.0f, 43.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f}},
        {12, "dune-grid", 3, {64.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 48.0f, 0.0f, 64.0f, 0.0f, -12.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 26.0f, 0.0f, 1.0f, 0.0f}},
        {12, "dune-grid", 40, {256.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 128.0f, 0.0f, -512.0f, 0.0f, 308.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 26.0f, 1.0f, 1.0f, 0.0f}},
        {12, "rock", 11, {4.573838710784912f, 0.0f, 10.746864318847656f, 0.0f, 0.0f, 5.0f, 0.0f, 0.0f, -8.281195640563965f, 0.0f, 3.52445650100708f, 0.0f, 29.91796875f, -1.600000023841858f, 151.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f}},
        {13, "atrium-arch", 14, {-14.0f, 0.0f, 1.2239188436069526e-06f, 0.0f, 0.0f, 14.0f, 0.0f, 0.0f, -1.2239188436069526e-06f, 0.0f, -14.0f, 0.0f, 4.0f, 0.0f, 115.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f}},
        {13, "atrium-pillar", 9, {2.4000000953674316f, 0.0f, 0.0f, 0.0f, 0.0f, 9.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.4000000953674316f, 0.0f, 6.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f}},
        {13, "bronze-bell", 1, {1.9991145133972168f, 0.059509627521038055f, 0.0f, 0.0f, -0.059509627521038055f, 1.9991145133972168f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 1.607123851776123f, 5.200796604156494f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 24.0f, 1.0f, 1.0f, 0.0f}},
        {13, "bell-clapper", 4, {1.981078028678894f, 0.2744632065296173f, 0.0f, 0.0f, -0.2744632065296173f, 1.981078028678894f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, -0.15393555164337158f, 5.217029571533203f, 33.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 25.0f, 4.0f, 1.0f, -0.18000000715255737f}},
        {13, "bell-handle", 11, {1.9955214262008667f, 0.1337699145078659f, 0.0f, 0.0f, -0.1337699145078659f, 1.9955214262008667f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 10.120392799377441f, 4.204030513763428f, 27.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 11.0f, 1.0f, 0.0f}},
        {13, "bell-suspension", 12, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 5.800000190734863f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, -10.0f, 6.0f, 44.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f}},
    };
    const NewJourneyMotionState state = referenceState();
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.model) + " of journey " + std::to_string(r.style));
        const auto list = instances(r.style, true, state, r.model, referenceProgress, 1.7f);
        // An assertion and not an expectation, because the next line would read past the end of a
        // list that came out too short.
        ASSERT_LT(r.index, list.size());
        const Instance& i = list[r.index];
        // The tolerance is 0.0002 up to a magnitude of 1 and grows with the value beyond it: an
        // element of 91 may be off by about 0.018. The angles and wrapped distances behind large
        // elements lose single-precision digits in proportion.
        for (size_t k = 0; k < 16; ++k)
            EXPECT_NEAR(i.transform[k], r.values[k], 2e-4f * std::max(1.0f, std::fabs(r.values[k]))) << "column value " << k;
        // Colour and animation have fixed, tighter limits, so a wrong kind or tag cannot slip
        // through as rounding.
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(i.color[k], r.values[16 + k], 1e-6f);
            EXPECT_NEAR(i.animation[k], r.values[20 + k], 1e-5f);
        }
    }
}

// Checks which list answers a journey, a model name and the supporting flag, by its length only.
// The reference state matters here: it supplies the single fish and an ambient time of 20, at
// which two river birds are in flight.
TEST(JourneyInstanceLayout, Dispatch)
{
    const NewJourneyMotionState state = referenceState();
    struct Case {
        int style;
        bool supporting;
        const char* model;
        size_t count;
    };
    // With the flag off journey 1 loses its rocks but keeps its corals and fish, so those do not
    // count as supporting objects. Journey 2 gives its six ribbons for any name, and journey 4
    // also answers a name such as "stone" with a list of 20. An unknown journey or a model the
    // journey lacks gives an empty list.
    const Case cases[] = {
        {1, false, "rock", 0},   {1, true, "rock", 28},       {1, false, "coral-staghorn", 48},
        {1, false, "fish", 1},   {1, true, "coral-brain", 48}, {9, false, "fish", 0},
        {7, false, "fern", 0},   {2, true, "cloth", 6},       {2, true, "anything", 6},
        {3, true, "track", 84},  {3, true, "express-coach", 5}, {4, true, "tree", 20},
        {4, true, "lantern", 24}, {4, true, "stone", 20},     {5, true, "tree", 0},
        {13, true, "bell", 15},  {-1, true, "rock", 0},       {1, true, "river-bird", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(instances(c.style, c.supporting, state, c.model, 0.5f, 1.0f).size(), c.count)
            << c.style << " " << c.model;
    // Fish come straight from the swimmers, so a state without any must give an empty list and not
    // a default fish.
    NewJourneyMotionState empty = state;
    empty.swimmers.clear();
    EXPECT_TRUE(instances(1, true, empty, "fish", 0.5f, 1.0f).empty());
}

// The birds cross during part of a repeating cycle, 54 long in journey 4 and 68 in journey 7. In
// these rows they show from 12 up to, but not at, 34 within the cycle.
TEST(JourneyInstanceLayout, RiverBirds)
{
    NewJourneyMotionState s;
    struct Case {
        float ambientTime;
        int style;
        size_t birds;
        float direction;   // the sign of the body's forward x
    };
    // At 70 in journey 4 the second cycle is 16 old, so a bird flies, in the opposite direction.
    // The odd cycles tested, 1, 3 and 5, all fly towards negative x; cycles 0 and 3 have two
    // birds, 1 and 5 one. In journey 7 the time 74 is only 6 into the second cycle, so the sky is
    // empty, which would fail with the other journey's period.
    const Case cases[] = {{20.0f, 4, 2, 1.0f},  {70.0f, 4, 1, -1.0f}, {11.9f, 4, 0, 0.0f}, {34.0f, 4, 0, 0.0f},
                          {12.0f, 4, 2, 1.0f},  {5.0f * 54.0f + 20.0f, 4, 1, -1.0f},
                          {3.0f * 54.0f + 20.0f, 4, 2, -1.0f}, {20.0f, 7, 2, 1.0f}, {68.0f + 20.0f, 7, 1, -1.0f},
                          {3.0f * 68.0f + 20.0f, 7, 2, -1.0f}, {54.0f + 20.0f, 7, 0, 0.0f}};
    for (const Case& c : cases) {
        s.ambientTime = c.ambientTime;
        const auto birds = instances(c.style, true, s, "river-bird", 0.5f, 1.0f);
        ASSERT_EQ(birds.size(), c.birds) << c.ambientTime;
        for (const Instance& b : birds) {
            // Element 8 is the world x of the model's forward axis. Divided by the bird's scale of
            // 0.85 it is close to 1 or -1 when the bird flies straight across.
            EXPECT_NEAR(b.transform[8] / 0.85f, c.direction, 0.01f) << c.ambientTime;   // model +z turned to ±x
            EXPECT_EQ(b.animation[0], 14.0f);
            // The birds' animation carries the ambient time itself, not the time within the cycle.
            EXPECT_EQ(b.animation[3], c.ambientTime);
        }
    }
    // They cross from one side to the other.
    s.ambientTime = 12.5f;
    // Both moments lie just inside the visible window, at its start and its end, so the bird must
    // appear and vanish at least 55 units to the side.
    const float early = x(instances(4, true, s, "river-bird", 0.5f, 1.0f)[0]);
    s.ambientTime = 33.5f;
    const float late = x(instances(4, true, s, "river-bird", 0.5f, 1.0f)[0]);
    EXPECT_LT(early, -55.0f);
    EXPECT_GT(late, 55.0f);
}

// The list has two parts in a fixed order: forty side rocks, then up to twelve ice walls in the
// middle. The split at index 40 in the loops below relies on that order.
TEST(JourneyInstanceLayout, GlacierRunRows)
{
    NewJourneyMotionState s;
    s.seed = 0.61f;
    std::set<size_t> centreCounts;
    // 500 units cover the 240-unit pattern of the middle walls more than twice, and steps of 3.7
    // do not divide 240, so the two passes sample different places.
    for (float d = 0.0f; d < 500.0f; d += 3.7f) {
        s.distance = d;
        const auto list = instances(0, true, s, "rock", 0.5f, 1.0f);
        ASSERT_GE(list.size(), 40u);
        ASSERT_LE(list.size(), 52u);
        for (size_t i = 0; i < 40; ++i) {
            // The tag is the rock's fixed number, whatever the distance. The sides alternate by
            // the same number, so a rock does not change sides when it wraps round.
            EXPECT_EQ(list[i].animation[1], float(i));
            EXPECT_EQ(list[i].transform[13], 1.0f);
            EXPECT_GE(z(list[i]), -5.0f);
            EXPECT_LE(z(list[i]), 95.0f);
            EXPECT_EQ(x(list[i]) > 0.0f, i % 2 == 1);   // odd right, even left
        }
        for (size_t i = 40; i < list.size(); ++i) {
            // Adding the travelled distance turns a place relative to the eye into a place along
            // the track. Walls may stand only between 65 and 140 of each 240 units; the rest of
            // the pattern stays open.
            const float gap = scrollWrap(d + z(list[i]) + 320.0f, 240.0f);
            EXPECT_GT(gap, 65.0f);
            EXPECT_LT(gap, 140.0f);
            EXPECT_EQ(list[i].transform[13], 8.0f);
            // Element 5 is the vertical scale, so the walls are upright and have the same height
            // and centre at every distance.
            EXPECT_EQ(list[i].transform[5], 9.0f);
        }
        centreCounts.insert(list.size() - 40);
    }
    // The set collects the wall count of each frame. Without a frame of zero and one of more than
    // five, the loop over the walls could pass while checking hardly anything.
    EXPECT_TRUE(centreCounts.count(0));   // stretches without ice walls in the middle
    EXPECT_GT(*centreCounts.rbegin(), 5u);
}

// Trees and stations share the places along the track: the first 24 of every 320 units belong to a
// station, the rest to trees.
TEST(JourneyInstanceLayout, MidnightExpressStations)
{
    NewJourneyMotionState s;
    int stationFrames = 0, openFrames = 0;
    for (float d = 0.0f; d < 700.0f; d += 1.3f) {
        s.distance = d;
        const auto trees = instances(3, true, s, "tree", 0.5f, 1.0f);
        const auto facades = instances(3, true, s, "facade", 0.5f, 1.0f);
        const auto lamps = instances(3, true, s, "rail-lamp", 0.5f, 1.0f);
        for (const Instance& t : trees) {
            // Exact comparison is intended: the lists use the same row positions, so a place
            // claimed by both would give equal numbers and not merely close ones.
            for (const Instance& f : facades) EXPECT_NE(z(t), z(f)) << d;
            for (const Instance& l : lamps) EXPECT_NE(z(t), z(l)) << d;
            // A tree's place along the track, in the same sense as for the glacier walls but with
            // a period of 320. The facades are held to the other side of the same limit of 24.
            EXPECT_GT(scrollWrap(d + z(t) + 320.0f, 320.0f), 24.0f);
        }
        for (const Instance& f : facades) EXPECT_LT(scrollWrap(d + z(f) + 320.0f, 320.0f), 24.0f);
        // Each frame counts as one or the other. Both totals must end above zero, since the loops
        // above check nothing when a list is empty.
        stationFrames += !facades.empty();
        openFrames += facades.empty();
    }
    EXPECT_GT(stationFrames, 0);
    EXPECT_GT(openFrames, 0);

    // The oncoming locomotive shows while H = 220 - 48 fmod(T, 44) lies strictly inside (-40, 190).
    struct Case {
        float time;
        size_t count;
    };
    // Time 0.625 puts H at exactly 190, which is already outside, while 0.7 gives 186.4. At 5.4 H
    // is -39.2 and still shown, at 5.42 it is -40.16 and gone. 46 repeats time 2 of the first
    // cycle, with H at 124. At -1 fmod stays negative and H is 268, so nothing shows.
    for (const Case c : {Case{0.0f, 1}, Case{0.625f, 1}, Case{0.7f, 2}, Case{5.4f, 2}, Case{5.42f, 1},
                         Case{44.0f + 2.0f, 2}, Case{-1.0f, 1}}) {
        s.time = c.time;
        const auto leads = instances(3, true, s, "express-lead", 0.5f, 1.0f);
        // The player's own locomotive is always first in these lists, so the oncoming one makes
        // the count 2 and sits at index 1.
        ASSERT_EQ(leads.size(), c.count) << c.time;
        if (c.count == 2) {
            EXPECT_EQ(x(leads[1]), -4.6f);
            // Element 10 is the z part of the model's forward axis. The scale is 24, so -24 means
            // a half turn that leaves the size alone.
            EXPECT_NEAR(leads[1].transform[10], -24.0f, 1e-4f);   // turned round
            // The tag of 9 sets this locomotive apart from the own one, whose tag in the reference
            // table is 0.
            EXPECT_EQ(leads[1].animation[1], 9.0f);
            EXPECT_NEAR(z(leads[1]), 220.0f - 48.0f * std::fmod(c.time, 44.0f), 1e-3f);
        }
    }
}

// The first half reads one ribbon's transform axis by axis; the second follows the lanterns
// through the wrap of the scroll, the same rule that the storm-water forcing uses for them.
TEST(JourneyInstanceLayout, RibbonsAndLanterns)
{
    NewJourneyMotionState s;
    const auto ribbons = instances(2, true, s, "cloth", 0.5f, 1.0f);
    ASSERT_EQ(ribbons.size(), 6u);
    const Instance& first = ribbons[0];
    EXPECT_NEAR(x(first), 5.6f, 1e-5f);
    EXPECT_NEAR(first.transform[13], 2.2f, 1e-5f);
    EXPECT_EQ(z(first), 30.0f);
    // Rolled 90°: the model's x axis (scaled 4.5) points up, its y axis (2.3) to -x.
    EXPECT_NEAR(first.transform[0], 0.0f, 1e-5f);
    EXPECT_NEAR(first.transform[1], 4.5f, 1e-5f);
    EXPECT_NEAR(first.transform[4], -2.3f, 1e-5f);
    // The third axis is the ribbon's length along the track. The roll turns about this axis and
    // therefore leaves it alone.
    EXPECT_EQ(first.transform[10], 78.0f);
    EXPECT_EQ(first.color, (std::array<float, 4>{0.9f, 0.27f, 0.42f, 1}));
    EXPECT_EQ(ribbons[1].color, (std::array<float, 4>{0.85f, 0.6f, 0.24f, 1}));

    // Lanterns drift at half speed over 61.2, whatever the sign of the distance.
    for (const float d : {0.0f, 40.0f, 122.4f, -30.0f, 1.0e4f}) {
        // 122.4 at half speed is exactly one wrap of 61.2, -30 drifts the other way, and 10000 is
        // many wraps away, where a rounding error in the remainder would show most.
        s.distance = d;
        const auto lanterns = instances(4, true, s, "lantern", 0.0f, 1.0f);
        ASSERT_EQ(lanterns.size(), 24u);
        for (size_t j = 0; j < 24; ++j) {
            EXPECT_GE(z(lanterns[j]), -5.0f) << d;
            // The range runs from -5 to 61.2 - 5 = 56.2. The small allowance is for a remainder
            // that rounds up to the full period.
            EXPECT_LT(z(lanterns[j]), 56.2f + 1e-3f) << d;
            // With progress at 0 the spread is its smallest, 2, and the lanterns' own offsets are
            // zero in this state, so only the fixed angle of 2.4 per lantern is left.
            EXPECT_NEAR(x(lanterns[j]), 2.0f * std::sin(2.4f * float(j)), 1e-5f);
        }
    }
    s.distance = 0.0f;
    const float z0 = z(instances(4, true, s, "lantern", 0.0f, 1.0f)[3]);
    s.distance = 2.0f;
    // Two units of travel bring the lantern one unit nearer. The exact step also shows that it did
    // not wrap in between.
    EXPECT_NEAR(z(instances(4, true, s, "lantern", 0.0f, 1.0f)[3]), z0 - 1.0f, 1e-5f);
    // A wrap of the scroll never goes negative.
    EXPECT_EQ(scrollWrap(-100.0f, 61.2f), std::fmod(-100.0f, 61.2f) + 61.2f);
    EXPECT_EQ(scrollWrap(0.0f, 61.2f), 0.0f);
    for (float n = 0.0f; n < 200.0f; n += 1.0f) {
        const float h = layoutHash(n, 0.37f);
        EXPECT_GE(h, 0.0f);
        // 1 itself is excluded, so a hash scaled by n and truncated gives a number below n.
        EXPECT_LT(h, 1.0f);
    }
}

} // namespace

// A model's instances are drawn nearest the eye (0, 2.2, -6) first; `order`
// names each one's former place, which the plants' sway follows.
TEST(JourneyInstanceLayout, DrawOrderNearestTheEyeFirst)
{
    // The tag equals the instance's original index, which lets the test compare the tags and the
    // reported order with the same list.
    const auto at = [](float x, float y, float z, float tag) {
        Instance i;
        i.transform[12] = x;
        i.transform[13] = y;
        i.transform[14] = z;
        i.animation = {0, tag, 1, 0};
        return i;
    };
    // A NaN compares false with everything, so a sort by plain less-than on the distances would
    // have no valid order. The instance must be put last deliberately and not be dropped.
    const float nan = std::nanf("");
    // Distances from the eye: 30, 10, 10 (a tie, kept in order), 4, none (last).
    std::vector<Instance> instances{at(0, 2.2f, 24, 0), at(10, 2.2f, -6, 1), at(0, 2.2f, 4, 2), at(0, 6.2f, -6, 3),
                                    at(nan, 0, 0, 4)};
    // The order starts with an old entry and the scratch list is longer than needed. Callers may
    // reuse both from frame to frame, so old contents must neither survive nor disturb the result.
    std::vector<uint32_t> order{99};
    std::vector<Instance> scratch(7);
    sortNearestFirst(instances, order, scratch);
    ASSERT_EQ(instances.size(), 5u);
    std::vector<float> tags;
    for (const Instance& i : instances) tags.push_back(i.animation[1]);
    EXPECT_EQ(tags, (std::vector<float>{3, 1, 2, 0, 4}));
    // order[k] is the former index of the instance now drawn at k, not the new place of instance
    // k. Instance 0 moved to place 3, so the two readings differ.
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 1, 2, 0, 4}));

    std::vector<Instance> none;
    sortNearestFirst(none, order, scratch);
    EXPECT_TRUE(none.empty());
    // The order still held five entries from the first call; sorting an empty list must clear it.
    EXPECT_TRUE(order.empty());
}

// The model shaders compile each instance kind's look and motion only into
// the journeys listed here (a software rasteriser would otherwise run every
// kind's code for every pixel): a layout giving a kind to another journey
// would draw it without its look.
TEST(JourneyInstanceLayout, KindsWithALookStayInTheirJourneys)
{
    // Maps a kind, as written in the first animation element, to the journeys whose shaders know
    // it. It must be kept in step with the shaders: a kind newly given to a further journey needs
    // its code compiled there as well as its entry here.
    const std::map<int, std::set<int>> journeysOfKind{{4, {0}},   {7, {7}},   {10, {9}},  {22, {10}},
                                                      {27, {10}}, {23, {11}}, {24, {13}}, {25, {13}}, {26, {12}}};
    for (int style = 0; style < 14; ++style) {
        NewJourneyMotionState s = referenceState();
        // Some kinds may appear only at certain moments, so one frame per journey would not do.
        // The 120 steps take the distance to about 869 and the time to about 48.8, past the
        // express's 44-unit cycle, and the ambient time to about 107, past the first bird cycle of
        // both river journeys.
        for (int step = 0; step < 120; ++step) {
            s.distance = 7.3f * float(step);
            s.time = 0.41f * float(step);
            s.ambientTime = 0.9f * float(step);
            s.signatureCue.age = float(step % 5) * 0.3f;
            for (const std::string& model : journeyModelNames()[size_t(style)])
                for (const Instance& i : instances(style, true, s, model, float(step % 10) / 10.0f, 16.0f / 9.0f)) {
                    // The kind is stored as a float; adding a half before truncating rounds to the
                    // nearest whole number, so 23.9999 still reads as 24. Kinds missing from the
                    // map are free to appear anywhere and are passed over.
                    const auto found = journeysOfKind.find(int(i.animation[0] + 0.5f));
                    if (found != journeysOfKind.end()) {
                        EXPECT_TRUE(found->second.contains(style))
                            << "journey " << style << " " << model << " gives kind " << found->first;
                    }
                }
        }
    }
}

namespace {

// Every vertex of a shipped model placed by `placed`, as (x, y): each vertex
// record of the payload starts with the position.
std::vector<std::array<float, 2>> placedPoints(const ModelSource& source, const Instance& placed)
{
    // A payload with shared vertices gives their number in the manifest. Otherwise the records of
    // all frames follow one another, so an animated model is measured over its whole motion and
    // not only in its first frame.
    const size_t records = source.manifest.uniqueVertices ? size_t(*source.manifest.uniqueVertices)
                                                          : size_t(source.manifest.vertices * source.manifest.frames);
    const auto& m = placed.transform;
    std::vector<std::array<float, 2>> points(records);
    for (size_t i = 0; i < records; ++i) {
        float v[3];
        // The records are copied out byte by byte because a payload offset need not be aligned for
        // floats. Only the three leading floats of each record are read, and the step of one full
        // record size skips the rest.
        std::memcpy(v, source.data.data() + sourcedMeshHeaderSize + sourcedVertexRecordSize * i, sizeof v);
        // The column-stored matrix times (x, y, z, 1), first two rows only: elements 0, 4, 8 and
        // 12 make the world x, elements 1, 5, 9 and 13 the world y.
        points[i] = {m[0] * v[0] + m[4] * v[1] + m[8] * v[2] + m[12], m[1] * v[0] + m[5] * v[1] + m[9] * v[2] + m[13]};
    }
    return points;
}

// Orders points by height alone, so min_element yields the lowest point and max_element the
// highest.
bool lower(const std::array<float, 2>& a, const std::array<float, 2>& b) { return a[1] < b[1]; }

float lowestPoint(const ModelSource& source, const Instance& placed)
{
    const auto points = placedPoints(source, placed);
    // A model without vertices counts as infinitely high, so the ground test reports it as
    // floating and does not let it pass unnoticed.
    return points.empty() ? INFINITY : (*std::min_element(points.begin(), points.end(), lower))[1];
}

std::array<float, 2> highestPoint(const ModelSource& source, const Instance& placed)
{
    const auto points = placedPoints(source, placed);
    // Returns the whole point and not just its height, because the bell test needs to know where
    // sideways the top lies. No vertices give minus infinity, which fails any comparison of
    // heights.
    return points.empty() ? std::array<float, 2>{0.0f, -INFINITY} : *std::max_element(points.begin(), points.end(), lower);
}

} // namespace

// Resonant Atrium's bells swing below their pivots on the accents: each
// bell's hanger reaches up to where its suspension's yoke hangs, however far
// it swings, so no bell floats apart from what holds it.
TEST(JourneyInstanceLayout, TheBellsHangFromTheirSuspensions)
{
    const auto folder = resources::resourcesDirectory() / "SourcedForest" / "NewJourneys";
    const ModelSource handle = loadModelSource("bell-handle", folder), suspension = loadModelSource("bell-suspension", folder);
    NewJourneyMotionState state = referenceState();
    // From no accent, through the reference strength, to one more than three times as strong. A
    // hanger whose place was worked out from small swings only would drift off its yoke at the
    // last.
    for (const float strength : {0.0f, 0.9f, 3.0f}) {
        state.accents[0] = {0.4f, strength, 0.0f, 0.0f};
        const auto hangers = instances(13, true, state, "bell-handle", referenceProgress, 16.0f / 9.0f);
        const auto yokes = instances(13, true, state, "bell-suspension", referenceProgress, 16.0f / 9.0f);
        ASSERT_EQ(hangers.size(), yokes.size());
        // Instance i of both lists must belong to the same bell, so the two layouts have to go
        // through the bells in the same order; the equal sizes asserted before also keep the index
        // in range.
        for (size_t i = 0; i < hangers.size(); ++i) {
            SCOPED_TRACE(std::to_string(strength) + " bell " + std::to_string(i));
            const auto top = highestPoint(handle, hangers[i]);
            // The pivot's height is measured on the mesh, as the lowest vertex of the placed
            // suspension, while its side position is the translation of the instance. Replacing
            // either model with one of another shape therefore moves the expected point.
            const float pivotY = lowestPoint(suspension, yokes[i]), pivotX = yokes[i].transform[12];
            EXPECT_NEAR(top[1], pivotY, 0.1f);
            EXPECT_NEAR(top[0], pivotX, 0.1f);
        }
    }
}

// The shipped models fit the places the layouts give them: what stands on the
// ground (at 0) meets it, sunk at most half a unit and never floating, and the
// train's wheels meet the rails' top (0.18). A model laid out from its foot
// where the layout expects its middle floats metres up.
TEST(JourneyInstanceLayout, TheSceneryStandsOnTheGround)
{
    struct Row {
        int style;
        const char* model;
        // The height that the model's lowest point has to meet. Most rows use the ground at 0; the
        // train rows use the top of the rails.
        float ground;
    };
    const Row rows[] = {
        {3, "tree", 0.0f},         {3, "facade", 0.0f},        {3, "express-lead", 0.18f},
        {3, "express-coach", 0.18f}, {4, "tree", 0.0f},          {5, "facade", 0.0f},
        {5, "street-lamp", 0.0f},  {7, "tree", 0.0f},          {7, "fern", 0.0f},
        {8, "shelf", 0.0f},        {10, "mushroom-01", 0.0f},  {10, "mushroom-08", 0.0f},
        {11, "armillary", 0.0f},   {11, "atrium-pillar", 0.0f}, {13, "atrium-arch", 0.0f},
        {13, "atrium-pillar", 0.0f},
    };
    const auto folder = resources::resourcesDirectory() / "SourcedForest" / "NewJourneys";
    const NewJourneyMotionState state = referenceState();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.style) + " " + row.model);
        const ModelSource source = loadModelSource(row.model, folder);
        const auto placed = instances(row.style, true, state, row.model, referenceProgress, 16.0f / 9.0f);
        // Without this an empty list would leave both infinities in place, and both limits below
        // would hold without a single instance being checked.
        ASSERT_FALSE(placed.empty());
        // Both track the lowest points of the instances. "highest" is therefore the foot of the
        // instance that stands highest, not the top of a model.
        float deepest = INFINITY, highest = -INFINITY;
        for (const Instance& instance : placed) {
            const float lowest = lowestPoint(source, instance);
            deepest = std::min(deepest, lowest);
            highest = std::max(highest, lowest);
        }
        // Every foot must lie between half a unit below its ground and 0.05 above it: -0.5 to 0.05
        // for a tree, -0.32 to 0.23 for the train. The facade of the reference table is scaled by
        // 8 and placed at 4, so its mesh must reach half a unit below its own origin; one built up
        // from its foot would start at 4 and fail here.
        EXPECT_LE(highest, row.ground + 0.05f) << "floats";
        EXPECT_GE(deepest, row.ground - 0.5f) << "sinks";
    }
}
