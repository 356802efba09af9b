// The survival match as the game plays it: the room service flies every plane, the game sends
// its controls once a frame and shows the newest frame the service streamed, with smoothing,
// paint shots and hits, the shot-down fall and the spectator camera.

#include <algorithm>
#include <cmath>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/input/Input.h"
#include "engine/net/HttpClient.h"
#include "engine/scene/Material.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/TrailRenderer.h"
#include "engine/scene/Transform.h"
#include "rooms/RoomWire.h"
#include "sim/OnlineTerrain.h"
#include "sim/RoomMap.h"

namespace Mavowing::Flight {

namespace {

constexpr float ParkedLift = 1.33f;    // a parked plane sits this far above its port (older rules)
constexpr float PelletLife = 1.5f;     // s a rival's pellet flies
constexpr float PelletSpeed = 200.0f;  // units/s
constexpr float FallWatch = 2.4f;      // s of match time the shot-down fall is shown
constexpr float FirePress = 0.1f;      // s a paint press stays in the moves
constexpr float Smoothing = 17.0f;     // per second, easing toward the service's state

bool KnownCountry(const std::string& code) {
    for (const char* c : PracticeFlight::Countries)
        if (code == c) return true;
    return false;
}

} // namespace

const char* PracticeFlight::ConnectionNotice() const { return wire ? wire->Notice() : nullptr; }

int PracticeFlight::LocalIndex(int seat) const {
    if (seat < 0 || seat >= PitMatch::Seats) return -1;
    return localSeat[seat];
}

// ---- begin --------------------------------------------------------------------------------------

void PracticeFlight::BeginFriends() {
    if (!roomData) return;
    // 1.
    savedNames = callsigns;
    savedRegions = regions;
    savedSkin = skin;

    // 2. The local seat is pilot 0; the others follow in the room's order. Seats that have left
    // do not become pilots.
    localSeat.fill(-1);
    onlineColors.fill(0);
    int count = 0;
    int next = 1;
    for (const RoomSeat& s : roomData->seats) {
        if (s.seat < 0 || s.seat >= PitMatch::Seats || localSeat[s.seat] != -1) continue;
        const bool mine = s.seat == roomData->me;
        if (s.left && !mine) continue;
        const int k = mine ? 0 : next++;
        if (k >= PitMatch::Seats) continue;
        localSeat[s.seat] = k;
        callsigns[k] = s.name;
        regions[k] = KnownCountry(s.flag) ? s.flag : std::string(Countries[0]);
        onlineColors[k] = std::clamp(s.color, 0, 7);
        flags[k] = assets->GetTexture("PilotFlags/" + regions[k]);
        ++count;
    }

    // 3. The connection, greeting with the room's status request.
    OpenWire();

    // 4.
    snapshot.reset();
    eventId = -1; // the service numbers its first event 0
    moveId = 0;
    watchSeat = 0;
    sendPit = 0.0f;
    sendFire = 0.0;
    sendTrick = 0.0;
    netTrick.clear();
    netTrickSide = 1;
    netPaintTarget = -1;
    netPellet = 0;
    netShots = 0;
    lastImpactTarget = -1;
    spectating = false;
    onlineRules = 0;
    roomExit = false;
    roomPanel = false;
    SetPaused(false);
    countdown = 0.0f;
    paintHits = 0;
    ClearTouch();

    // 5.-6.
    Skin(onlineColors[0]);
    match.Reset(true, std::max(count, 1));
    for (int i = count; i < PitMatch::Seats; ++i) match.pilots[i].state = PitMatch::Down; // no phantom pilots
    ResetArena(true);
    ResetPaint(true);
    Pose(0.0f, true);

    // 7. The paint step shows each rival glider again while its pilot is alive.
    for (Engine::SceneObject* glider : gliders)
        if (glider != nullptr) glider->SetActive(false);

    // 8. The players' flags spread evenly round the stations, the first on the local colour's.
    for (const auto& pennant : pennants)
        if (pennant) pennant->SetTexture("_MainTex", std::shared_ptr<Engine::Texture>());
    if (count > 0) {
        int j = 0;
        for (const RoomSeat& s : roomData->seats) {
            const int k = LocalIndex(s.seat);
            if (k < 0) continue;
            const int art = ((8 - (8 * j) / count) % 8 + skin) % 8;
            if (pennants[art] && flags[k]) pennants[art]->SetTexture("_MainTex", flags[k]);
            ++j;
        }
    }
}

// The match stream, greeting with the room's status request as it stands now; the start key and
// round it greets with are kept, so that a refused greeting is tried again only with other ones.
void PracticeFlight::OpenWire() {
    if (wire) wire->Dispose();
    RoomAction hello = RequestFor("status");
    wireKey = hello.startKey;
    wireRound = hello.round;
    KeepSeat(hello); // a game that crashes now can come back to this seat
    RoomWire::Settings settings;
    settings.endpoint = RoomHost();
    settings.trust = Engine::TlsTrust::FromEnvironment();
    settings.greeting = [hello](int attempt) mutable {
        hello.attempt = attempt;
        return Write(hello);
    };
    wire = std::make_shared<RoomWire>(std::move(settings));
}

// A room state during online flight after the service refused the stream's greeting: the stream
// opens again only for this seat, still in the match, with another start key or round. A new
// round is a new match and begins afresh; a new start key reconnects the match under way.
void PracticeFlight::RetryRefusedWire() {
    if (!wire || !wire->Refused() || !roomData || roomData->phase != "flight") return;
    const RoomSeat* mine = roomData->Mine();
    if (mine == nullptr || mine->left) return;
    if (roomData->round != wireRound) {
        EndFriends();
        BeginFriends();
    } else if (roomData->startKey != wireKey) {
        OpenWire();
    }
}

// ---- one online frame -----------------------------------------------------------------------------

void PracticeFlight::FlyFriends(float dt) {
    if (!wire) return;
    Engine::Input& in = app->GetInput();
    const double now = RealNow();

    // 1.-2.
    if (!roomExit) ReadDodge(dt);
    float x = 0.0f;
    float y = 0.0f;
    if (mobileControls) {
        x = Steer(controls.Stick.x);
        y = -Steer(controls.Stick.y);
        boosting = !roomExit && controls.Boost();
    } else {
        x = in.GetAxisRaw(Engine::Axis::Horizontal);
        y = in.GetAxisRaw(Engine::Axis::Vertical);
        // The pad's left stick flies as it does offline; a trigger or shoulder boosts.
        const glm::vec2 pad = in.PadStick();
        if (std::fabs(pad.x) > std::fabs(x)) x = Steer(pad.x);
        if (std::fabs(pad.y) > std::fabs(y)) y = Steer(pad.y);
        boosting = !roomExit && (in.GetKey(Engine::Key::Space) || in.GetPadButton(Engine::PadButton::RightTrigger) ||
                                 in.GetPadButton(Engine::PadButton::RightShoulder));
    }

    // 3. Paint: F or the pad's paint button held; on touch a fresh press or a held paint finger.
    const bool freshPress = controls.paintPressed;
    controls.paintPressed = false;
    const bool painting = mobileControls ? freshPress || controls.Painting() : PaintHeld();
    if (painting && !roomExit) {
        sendFire = now + FirePress;
        netPaintTarget = mobileControls ? controls.PaintTarget : -1;
    }

    // 4.-5.
    RoomMove move;
    move.n = ++moveId;
    move.side = netTrickSide;
    if (Me().Alive() && !roomExit) {
        move.x = std::clamp(x, -1.0f, 1.0f);
        move.y = std::clamp(y, -1.0f, 1.0f);
        move.boost = boosting;
        move.fire = now < sendFire;
        move.target = -1;
        if (move.fire && netPaintTarget >= 0 && netPaintTarget + 1 < PitMatch::Seats) {
            for (int seat = 0; seat < PitMatch::Seats; ++seat)
                if (localSeat[seat] == netPaintTarget + 1) move.target = seat;
        }
        move.pit = now < sendPit;
        const bool trickShown = now < sendTrick;
        move.roll = trickShown && netTrick == "Roll";
        if (trickShown) move.trick = netTrick;
    }
    wire->PublishMove(Write(move));

    // 6. An unreadable frame is dropped and the previous one kept.
    const bool hadSnapshot = snapshot.has_value();
    bool fresh = false;
    if (wire->TakeFrame(frameText)) {
        if (std::optional<RoomFrame> frame = ReadRoomFrame(frameText)) {
            snapshot = std::move(frame);
            fresh = true;
        }
    }
    if (!snapshot) return;
    RoomFrame& frame = *snapshot;
    onlineRules = frame.rules;
    const bool serverRules = frame.rules >= 2;

    // 7.
    const float damageBefore = Me().damage;
    match.SyncClock(frame.t);
    dodge.Tick(match.Time);

    // 8.-9.
    const float blend = hadSnapshot ? 1.0f - std::exp(-Smoothing * dt) : 1.0f;
    for (const RoomPlane& plane : frame.planes) {
        const int k = LocalIndex(plane.seat);
        if (k < 0 || k >= match.Count) continue;
        PitMatch::Pilot& p = match.pilots[k];
        glm::vec3 position = RoomMap::ToWorld({plane.x, plane.y, plane.z});
        PitMatch::Mode mode = PitMatch::Air;
        if (!plane.alive) mode = PitMatch::Down;
        else if (plane.approach) mode = PitMatch::Approach;
        else if (plane.pit >= 0) mode = PitMatch::Parked;
        if (mode != p.state) p.entered = frame.t;
        if (plane.pit == -1) {
            p.covered = false;
        } else {
            p.port = RoomMap::PortOfPit(plane.pit);
            p.covered = plane.shield;
            if (mode == PitMatch::Parked && !serverRules) position.y = match.ports[p.port].y + ParkedLift;
            if (mode == PitMatch::Parked && serverRules) p.entered = plane.dock;
        }
        p.state = mode;
        p.kills = plane.kills;
        p.ammo = plane.ammo;
        p.damage = plane.damage;
        p.until = serverRules ? plane.until : 2.0f;
        p.nextShield = plane.nextShield;
        p.rollUntil = frame.t + plane.roll;
        p.flight.SyncPose(plane.pit == -1 && !serverRules, position, RoomMap::YawToWorld(plane.yaw),
                          RoomMap::PitchToWorld(plane.pitch), RoomMap::BankToWorld(plane.bank), plane.speed,
                          blend, frame.t);
    }

    // 10.
    // The new hits on the local plane that carry no amount share this frame's damage change.
    if (fresh) {
        int shared = 0;
        for (const RoomEvent& e : frame.events)
            if (e.id > eventId && e.type == "hit" && e.amount <= 0.0f && e.b != -1 && LocalIndex(e.b) == 0) ++shared;
        const float damageShare = (Me().damage - damageBefore) / static_cast<float>(std::max(shared, 1));
        for (size_t i = 0; i < frame.events.size(); ++i)
            NetImpact(frame.events[i], i > 0 ? &frame.events[i - 1] : nullptr, damageShare);
    }

    // 11.
    for (BotDrop& pellet : pellets) {
        if (pellet.age <= 0.0f) continue;
        pellet.age -= dt;
        if (pellet.art == nullptr) continue;
        if (pellet.age <= 0.0f) pellet.art->SetActive(false);
        else pellet.art->SetPosition(pellet.art->Position() + pellet.velocity * dt);
    }

    // 12.
    PitMatch::Pilot& me = Me();
    spectating = false;
    if (!me.Alive()) {
        if (match.Time - me.entered < FallWatch) {
            if (!tumbling) {
                StartTumble();
                ResetDodge(false);
                ClearTouch();
            }
        } else {
            if (tumbling) ClearTumble();
            spectating = true;
        }
    }

    // 13.
    if (model != nullptr) model->SetActive(me.Alive() || (tumbling && !TumbleBroken()));
    wingState.SetColor(StainId, stain);
    wingState.SetFloat(DamageId, me.damage / PitMatch::Limit);
    if (modelRenderer != nullptr) modelRenderer->SetPropertyBlock(wingState, 0);
    for (Engine::TrailRenderer* trail : wingTrails)
        if (trail != nullptr) trail->emitting = boosting && me.CanFly();

    // 14.
    scarfWind.Step(dt, Run().Speed(), boosting, Run().Bank());
    ApplyScarfWind();
    Pose(dt, !hadSnapshot);
    UpdatePaint(dt);
    DisplayPit(dt);
    DodgePose();
    PoseImpact();

    // 15. The spectator camera follows a plane still in the match.
    if (spectating && camObject != nullptr) {
        int alive = 0;
        for (int i = 0; i < match.Count; ++i)
            if (match.pilots[i].Alive()) ++alive;
        if (alive > 0) {
            int pick = ((watchSeat % alive) + alive) % alive;
            const PitMatch::Pilot* watched = nullptr;
            for (int i = 0; i < match.Count && watched == nullptr; ++i) {
                if (!match.pilots[i].Alive()) continue;
                if (pick-- == 0) watched = &match.pilots[i];
            }
            const glm::vec3 w = watched->Pos();
            const glm::quat r = Engine::Transform::Euler(-watched->flight.Pitch(), watched->flight.Yaw(), 0.0f);
            const glm::vec3 eye = OnlineTerrain::Eye(w, w + r * glm::vec3(0.0f, 6.0f, -19.0f),
                                                     watched->state == PitMatch::Parked, ServerFlightParity());
            camObject->SetPosition(eye);
            camObject->LookAt(w + r * glm::vec3(0.0f, 0.0f, 9.0f));
        }
    }
}

// The sight online: the glider last tapped while its paint press still goes out in the moves,
// else the sight's own pick along the nose line. The shots themselves come from the service.
void PracticeFlight::NetPaintSight() {
    const bool pressShown = RealNow() < sendFire;
    SetPaintSight(pressShown ? netPaintTarget : -1, controls.PaintSpot);
}

// ---- events ------------------------------------------------------------------------------------------

void PracticeFlight::NetImpact(RoomEvent& e, const RoomEvent* previous, float damageDelta) {
    // 1.
    if (e.id <= eventId) return;
    eventId = e.id;
    // 2. Seats that map to no pilot are skipped.
    const int a = LocalIndex(e.a);
    const int b = e.b == -1 ? -1 : LocalIndex(e.b);
    if (a < 0 || (e.b != -1 && b < 0)) return;
    const PitMatch::Pilot& shooter = match.pilots[a];

    // 3.
    if (e.type == "paint") {
        if (a == 0) {
            ++netShots; // the local drop flies only when the service confirms the shot
            FirePaint();
            return;
        }
        BotDrop& pellet = pellets[netPellet];
        netPellet = (netPellet + 1) % PelletCount;
        pellet.owner = a;
        pellet.age = PelletLife;
        glm::vec3 direction(0.0f);
        if (b == -1) {
            direction = shooter.flight.Forward();
        } else {
            const glm::vec3 toward = match.pilots[b].Pos() - shooter.Pos();
            const float length = glm::length(toward);
            if (length >= 0.00001f) direction = toward / length;
        }
        if (glm::dot(direction, direction) < 0.01f) {
            pellet.age = 0.0f;
            return;
        }
        pellet.velocity = direction * PelletSpeed;
        if (pellet.art != nullptr) {
            pellet.art->SetPositionAndRotation(shooter.Pos(), Engine::Transform::LookRotation(direction, Engine::Transform::Up));
            pellet.art->SetLocalScale({0.54f, 0.54f, 1.18f});
            if (pellet.art->meshRenderer != nullptr && paints[a]) pellet.art->meshRenderer->SetMaterial(paints[a]);
            pellet.art->SetActive(true);
        }
        return;
    }

    // 4.
    if (e.type != "hit" || b == -1) return;
    // 5. A hit without an amount: right after the same shooter's paint shot at the same plane it
    // is a paint hit, otherwise a body contact; its size is its share of this frame's damage change.
    if (e.amount <= 0.0f) {
        e.contact = !(previous != nullptr && previous->type == "paint" && previous->a == e.a && previous->b == e.b);
        e.amount = damageDelta;
    }

    // 6. Another plane was hit by the local paint.
    if (b != 0) {
        if (a == 0 && !e.contact) {
            hitFlash = HitFlashDuration; // the sight's pulse and its tag; the paint step counts it down
            const int target = b - 1;
            lastImpactTarget = target;
            lastImpactSpot = glm::vec3(0.0f);
            ++paintHits;
            // The dab at the middle of that glider's paper, its crown and an ink scatter upwards.
            const bool overlap = paper[target].Dab(0.0f, 0.0f, 0.0f, 0);
            PaperImpact(target, glm::vec3(0.0f), 0, overlap);
            ScatterInk(match.pilots[b].Pos(), glm::vec3(0.0f, 1.0f, 0.0f), 0);
        }
        return;
    }

    // 7. The local plane was hit.
    if (!e.contact) stain = Tint(a);
    const glm::vec3 toward = shooter.Pos() - Me().Pos();
    ReceiveImpact(toward, Tint(a), e.amount, e.contact);
}

// ---- end and leave -------------------------------------------------------------------------------------

// At destruction: the connection's workers end by themselves, and requests in flight are cancelled.
void PracticeFlight::ReleaseWire() {
    if (wire) wire->Dispose();
    wire.reset();
    for (RoomRequest& r : requests) {
        if (r.call) r.call->Cancel();
        r = RoomRequest{};
    }
}

void PracticeFlight::EndFriends() {
    // 1.
    if (wire) wire->Dispose();
    wire.reset();
    ForgetSeat();
    snapshot.reset();
    roomExit = false;
    spectating = false;
    // 2.
    callsigns = savedNames;
    regions = savedRegions;
    for (int i = 0; i < PitMatch::Seats; ++i) {
        const std::string& region = KnownCountry(regions[i]) ? regions[i] : std::string(Countries[0]);
        flags[i] = assets->GetTexture("PilotFlags/" + region);
    }
    // 3.
    Skin(savedSkin);
    ResetRun(false);
}

void PracticeFlight::LeaveFriends(bool notify) {
    // 1.
    if (notify && roomData) PostRoom(RequestFor("leave"), ticket);
    // 2.
    pollingRoom = false;
    roomBusy = false;
    copyNoticeUntil = 0.0;
    ++ticket;
    roomData.reset();
    roomName.clear();
    roomExit = false;
    roomPanel = false;
    linkKey.clear();
    pin.clear();
    roomMsg.clear();
    // 3.
    if (Online()) EndFriends();
    ForgetSeat();
    // 4.
    ClearTouch();
    sheet = Tap::None;
    SetPaused(false);
}

} // namespace Mavowing::Flight
