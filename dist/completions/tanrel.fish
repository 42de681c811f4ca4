# fish completion for tanrel

function __tanrel_orgs
    set -l config $AWS_CONFIG_FILE
    test -n "$config"; or set config ~/.aws/config
    test -r "$config"; and sed -n 's/^[[:space:]]*tanrel_org[[:space:]]*=[[:space:]]*\([^[:space:]]*\).*/\1/p' $config 2>/dev/null | sort -u
end

# Whether `tanrel login` still lacks its one target (an org or an address); once it is there,
# only options remain.
function __tanrel_login_needs_target
    set -l words (commandline -opc)
    set -l i 3
    while test $i -le (count $words)
        switch $words[$i]
            case --code --account --permission-set --prefix --profile
                set i (math $i + 1)
            case '-*'
            case '*'
                return 1
        end
        set i (math $i + 1)
    end
    return 0
end

set -l commands login skills version help
complete -c tanrel -f
complete -c tanrel -n "not __fish_seen_subcommand_from $commands" -a login -d 'Sign in and write an AWS profile per permission set'
complete -c tanrel -n "not __fish_seen_subcommand_from $commands" -a skills -d 'Install or remove the AI coding agent skill'
complete -c tanrel -n "not __fish_seen_subcommand_from $commands" -a version -d 'Print the build stamp'
complete -c tanrel -n "not __fish_seen_subcommand_from $commands" -a help -d 'Print the usage'

complete -c tanrel -n '__fish_seen_subcommand_from login; and __tanrel_login_needs_target' -a '(__tanrel_orgs)' -d 'Tanrel org'
complete -c tanrel -n '__fish_seen_subcommand_from login; and not __tanrel_login_needs_target' -a '--code --account --permission-set --prefix --profile'
complete -c tanrel -n '__fish_seen_subcommand_from login' -l code -x -d 'The one-time code from the portal'
complete -c tanrel -n '__fish_seen_subcommand_from login' -l account -x -d 'Only the profiles of this account'
complete -c tanrel -n '__fish_seen_subcommand_from login' -l permission-set -x -d 'Only the profiles of this permission set'
complete -c tanrel -n '__fish_seen_subcommand_from login' -l prefix -x -d 'Name the profiles <prefix>-<account>-<permission set>'
complete -c tanrel -n '__fish_seen_subcommand_from login' -l profile -x -d 'Name of the single matching profile'

complete -c tanrel -n '__fish_seen_subcommand_from skills; and not __fish_seen_subcommand_from install remove' -a install -d 'Write the skill file'
complete -c tanrel -n '__fish_seen_subcommand_from skills; and not __fish_seen_subcommand_from install remove' -a remove -d 'Remove the skill file'
